#pragma once
// Synthetic input on X11 through the XTest extension.
//
// Pointer positions arrive in global points and are posted at their root coordinates.
// Key codes of the key name table are translated to keysyms and then to this server's keycodes.
// A character that no key of the layout produces at the first two levels (or any character while
// Caps Lock would change it) is typed through a spare keycode mapped to its keysym for the time
// being; spare keycodes get their old (empty) mapping back when the poster goes.
// The Command modifier is posted as Control, the key that plays its role on Linux; Option as Alt.
// An event carries exactly its own flags: modifiers held down (by the user or an earlier key-down)
// or locked (Caps Lock) that it does not carry are let go around it, so a character key types its
// character.
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventPoster.h"
#include "platform/linux/x11/RootSpace.h"
#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

class X11EventPoster final : public EventPoster {
 public:
  X11EventPoster(X11Connection& x11, RootSpace& rootSpace) : x11_(x11), rootSpace_(rootSpace) {}
  ~X11EventPoster() override;
  X11EventPoster(const X11EventPoster&) = delete;
  X11EventPoster& operator=(const X11EventPoster&) = delete;

  PostOutcome postMouse(const MouseEvent& event) override;
  PostOutcome postScroll(int32_t lines) override;
  PostOutcome postKey(const KeyEvent& event, const EventTarget& target) override;
  std::optional<Point> pointerLocation() override;
  uint64_t flagsState(EventSourceState state) override;

 private:
  // How to produce one keysym: a keycode, with Shift held around the press or not.
  struct Stroke {
    KeyCode keycode = 0;
    bool shift = false;
  };

  // The display with XTest available, or nullptr (nothing can be posted: noInjection); throws
  // PlatformFault(noDisplay) when there is no display at all.
  Display* display();
  std::optional<Stroke> strokeFor(Display* d, unsigned long keysym);
  std::optional<KeyCode> spareKeycodeFor(Display* d, unsigned long keysym);
  void findSpareKeycodes(Display* d);
  void pressModifiers(Display* d, uint64_t flags, bool press);
  PostOutcome typeCharacters(Display* d, const KeyEvent& event);
  bool capsLockOn(Display* d);

  X11Connection& x11_;
  RootSpace& rootSpace_;
  uint64_t generation_ = 0;  // the connection the state below was learned on
  bool checked_ = false;
  bool haveXTest_ = false;

  struct Spare {
    KeyCode keycode = 0;
    unsigned long keysym = 0;  // 0 while unused
    uint64_t lastUse = 0;
    std::vector<unsigned long> original;  // the keysyms it had before we borrowed it
  };
  std::vector<Spare> spares_;
  bool sparesFound_ = false;
  int keysymsPerKeycode_ = 0;
  uint64_t useCounter_ = 0;
  // The keycode a character-carrying key-down pressed, so that its key-up releases the same key.
  std::map<std::string, KeyCode> heldCharacters_;
};

}  // namespace mirvane::linux_backend
