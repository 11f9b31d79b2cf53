#pragma once
// Synthetic input events: pointer, buttons, wheel and keys, posted as if from the hardware,
// plus the keyboard state that decides how keys land (Caps Lock).
//
// Positions are global desktop coordinates in points: origin at the top-left corner of the
// primary display, x to the right, y downwards. Key codes are the ANSI-layout virtual key codes
// of the key name table; a backend translates them to its own keys.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Geometry.h"

namespace mirvane {

enum class MouseEventType { leftMouseDown, leftMouseUp, rightMouseDown, rightMouseUp, mouseMoved, leftMouseDragged };
enum class MouseButton { left, right };

// The event source an event is created from. `none` is an event created without a source.
enum class EventSourceState { none, combinedSession, hidSystem };

// Where a posted event enters the input stream.
struct EventTarget {
  enum class Kind { hidTap, sessionTap, process };
  Kind kind = Kind::hidTap;
  int pid = 0;  // for Kind::process only

  static EventTarget hidTap() { return {Kind::hidTap, 0}; }
  static EventTarget sessionTap() { return {Kind::sessionTap, 0}; }
  static EventTarget process(int pid) { return {Kind::process, pid}; }
  bool operator==(const EventTarget&) const = default;
};

// Modifier flag masks carried by key events and reported by the flags state.
namespace eventflags {
inline constexpr uint64_t kCapsLock = 0x10000;
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kOption = 0x80000;
inline constexpr uint64_t kCommand = 0x100000;
}  // namespace eventflags

struct MouseEvent {
  MouseEventType type = MouseEventType::mouseMoved;
  double x = 0;  // points, top-left origin
  double y = 0;
  MouseButton button = MouseButton::left;
  // The click count of a press or release (1 for a click, 2 for the second click of a double
  // click); nothing when the event does not carry one (moves and drags).
  std::optional<int64_t> clickState;
};

struct KeyEvent {
  EventSourceState source = EventSourceState::none;
  uint16_t keyCode = 0;
  bool down = true;
  uint64_t flags = 0;  // eventflags masks
  // UTF-8 text the event types instead of what its key would produce; empty for none.
  std::string characters;
};

// Whether an event went out. Nothing is posted on a display that offers no input injection, nor
// for a key (or character) no key of the keyboard produces.
enum class PostOutcome { posted, noInjection, noKey };

class EventPoster {
 public:
  virtual ~EventPoster() = default;

  // Posts a mouse event to the HID tap. A press or release at a point other than the pointer's
  // moves the pointer there first, as a real mouse would have.
  [[nodiscard]] virtual PostOutcome postMouse(const MouseEvent& event) = 0;
  // Posts one wheel event in line units at the pointer: `lines` > 0 scrolls up (content moves
  // down), < 0 scrolls down. Posted to the HID tap.
  [[nodiscard]] virtual PostOutcome postScroll(int32_t lines) = 0;
  // Posts a key event to `target`. Characters, when present, are typed as those characters even
  // when no key of the current layout produces them.
  [[nodiscard]] virtual PostOutcome postKey(const KeyEvent& event, const EventTarget& target) = 0;

  // Where the pointer is now, global points; nothing when it cannot be read or moved (no input
  // injection), so that whoever borrows it for a moment knows where to put it back.
  virtual std::optional<Point> pointerLocation() = 0;

  // The modifier flags currently in effect for a source state (the Caps Lock bit included).
  virtual uint64_t flagsState(EventSourceState state) = 0;
};

}  // namespace mirvane
