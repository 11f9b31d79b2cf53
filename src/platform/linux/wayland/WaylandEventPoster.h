#pragma once
// Synthetic input on a wlroots compositor through its virtual pointer and virtual keyboard.
//
// Pointer positions arrive in global points and are posted as absolute motion over the box of all
// outputs. Keys are typed with the helper's own keymap (WaylandKeymap), so any character can be
// typed. The virtual keyboard is a keyboard of its own: the compositor takes its modifiers from
// what it is told, so each key event carries exactly its own flags, and the state the helper
// reports (flagsState) is this keyboard's: a Wayland client cannot read the state of the user's.
// The Command modifier is posted as Control, the key that plays its role on Linux; Option as Alt.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/EventPoster.h"
#include "platform/Geometry.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandKeymap.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace mirvane::linux_backend {

class WaylandEventPoster final : public EventPoster {
 public:
  // The virtual devices are made as soon as a connection opens: on a seat without a keyboard,
  // applications take keyboard focus only once one exists, and a focused field is what typing
  // looks for first.
  explicit WaylandEventPoster(WaylandConnection& wayland) : wayland_(wayland) {
    wayland_.whenConnected([this] { ready(); });
  }
  ~WaylandEventPoster() override;
  WaylandEventPoster(const WaylandEventPoster&) = delete;
  WaylandEventPoster& operator=(const WaylandEventPoster&) = delete;

  PostOutcome postMouse(const MouseEvent& event) override;
  PostOutcome postScroll(int32_t lines) override;
  PostOutcome postKey(const KeyEvent& event, const EventTarget& target) override;
  // The virtual pointer's place: a Wayland client cannot read the user's pointer.
  std::optional<Point> pointerLocation() override {
    if (!ready()) return std::nullopt;
    return pointer_;
  }
  uint64_t flagsState(EventSourceState state) override;

  // Where the virtual pointer was last put, global points (the primary's corner before any move).
  Point pointer() const { return pointer_; }
  // Puts the pointer at a global point; false when no pointer can be posted.
  bool moveTo(Point global);

 private:
  // Makes the virtual devices on the current connection; false when the compositor has none.
  bool ready();
  void dropDevices();
  void sendKeymap();
  void key(uint32_t keycode, bool down);
  void modifiers(uint32_t depressed, uint32_t locked);
  PostOutcome typeCharacters(const KeyEvent& event);
  uint32_t now() const;

  WaylandConnection& wayland_;
  uint64_t generation_ = 0;
  zwlr_virtual_pointer_v1* pointerDevice_ = nullptr;
  zwp_virtual_keyboard_v1* keyboardDevice_ = nullptr;
  WaylandKeymap keymap_;
  Point pointer_;
  uint32_t held_ = 0;      // modifiers held down by key-downs of modifier keys
  bool capsLock_ = false;  // Caps Lock as this keyboard toggled it
  // The keycode a character-carrying key-down pressed, so that its key-up releases the same key.
  std::map<std::string, uint32_t> heldCharacters_;
};

}  // namespace mirvane::linux_backend
