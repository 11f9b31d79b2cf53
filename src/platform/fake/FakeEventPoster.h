#pragma once
// Records every posted event with its virtual time stamp, and keeps the keyboard state a test
// sets: Caps Lock toggles when its key goes down, as on a real keyboard.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/EventPoster.h"
#include "platform/fake/FakeClock.h"

namespace mirvane::fake {

struct PostedEvent {
  enum class Kind { mouse, scroll, key };
  Kind kind = Kind::mouse;
  int64_t atMicros = 0;  // virtual time when posted
  EventTarget target;
  // mouse
  MouseEventType mouseType = MouseEventType::mouseMoved;
  double x = 0, y = 0;
  MouseButton button = MouseButton::left;
  std::optional<int64_t> clickState;
  // wheel
  int32_t scrollLines = 0;
  // key
  EventSourceState source = EventSourceState::none;
  uint16_t keyCode = 0;
  bool down = false;
  uint64_t flags = 0;
  std::string characters;
};

class FakeEventPoster final : public EventPoster {
 public:
  explicit FakeEventPoster(FakeClock& clock) : clock_(clock) {}

  PostOutcome postMouse(const MouseEvent& event) override;
  PostOutcome postScroll(int32_t lines) override;
  PostOutcome postKey(const KeyEvent& event, const EventTarget& target) override;
  std::optional<Point> pointerLocation() override;
  uint64_t flagsState(EventSourceState state) override;

  // Called with every pointer position an event puts the pointer at (the desktop moves its
  // pointer with it).
  std::function<void(double x, double y)> onPointerMoved;
  // Where the desktop's pointer is, global points (the desktop answers it from its screens).
  std::function<Point()> pointer;
  // Called with every wheel event after it is recorded (the desktop scrolls the view under the
  // pointer with it).
  std::function<void(int32_t lines)> onScroll;
  // Called with every key event after it is recorded (the desktop types with it).
  std::function<void(const KeyEvent& event)> onKey;

  std::vector<PostedEvent> events;
  bool capsLock = false;
  // When set, the hardware (HID) state differs from the session's view of Caps Lock.
  std::optional<bool> hidCapsLock;
  // When set, there is no display: posting throws PlatformFault(noDisplay), as the real backend does.
  bool noDisplay = false;
  // When set, the display offers no input injection: nothing is posted or recorded.
  bool noInjection = false;
  // Key codes, and characters, that no key of the keyboard produces: their events are not posted.
  std::set<uint16_t> missingKeys;
  std::set<std::string> missingCharacters;

 private:
  FakeClock& clock_;
};

}  // namespace mirvane::fake
