#pragma once
// Synthesised user input: pointer moves (instant or eased), clicks, drags, wheel scrolling,
// single keys, modifier chords and the keyboard state.
//
// Cheap to build: services that synthesise input for one request build their own instance.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/EventPoster.h"
#include "platform/Platform.h"
#include "base/Json.h"

namespace mirvane {

// A pointer position in global desktop coordinates (points, top-left origin, y down).
struct PointerPosition {
  int64_t x = 0;
  int64_t y = 0;
  Json toJson() const { return Json{{"x", x}, {"y", y}}; }
};

// The pointer actions' arguments, read from a request by its method's row, which holds the
// defaults: every member is given. Coordinates are global points.
struct PointerMove {
  int64_t x, y;
  bool smooth;          // an eased path instead of a jump
  int64_t durationMs;   // of an eased move; 0 picks one by distance
};
struct ButtonClick {
  std::optional<int64_t> x, y;  // an eased move there first when both are given
  std::string button;           // "right", else the left button (any case)
  std::string action;           // "down", "up", "doubleclick", else a click (any case)
};
struct PointerDrag {
  int64_t fromX, fromY, toX, toY;
  int64_t durationMs;  // at least 50 ms are taken
};
struct WheelScroll {
  std::optional<int64_t> x, y;  // the pointer jumps there first when both are given
  int64_t delta;                // lines: positive up, negative down
};

class InputService {
 public:
  explicit InputService(Platform platform);

  // Mouse. The four actions answer nothing: callers answer {"ok": true}.
  PointerPosition mousePosition();
  void mouseMove(const PointerMove& move);
  void mouseClick(const ButtonClick& click);
  void mouseDrag(const PointerDrag& drag);
  void mouseScroll(const WheelScroll& scroll);

  // Keys. Unknown names raise invalidParams "Unknown key '{key}'" before anything is posted.
  uint16_t keyCode(const std::string& key);
  // One key-down or key-up event of `key` ("keyboard.keyDown", "keyboard.keyUp").
  void keyEvent(const std::string& key, bool down);
  // {"ok": true, "posted": true, "key": key}. Every key and pointer action raises failed when its
  // events did not go out (no input injection on the display, no key for the name).
  Json keyPress(const std::string& key);
  // A chord such as "Command+Shift+K" or "ctrl,alt,delete", sent to the frontmost application.
  void hotkey(const std::string& keys);
  // {"capsLock": bool, "secureInput": bool}
  Json keyboardState();
  // Presses Caps Lock when its hardware state differs from `enabled`.
  void syncCaps(bool enabled);

 private:
  void moveSmooth(int64_t toX, int64_t toY, int64_t durationMs);
  void postMove(double x, double y);
  void postButton(MouseEventType type, MouseButton button, int64_t clickState);
  // A single key's event from the HID source, carrying the key's character when it is one.
  void postSingleKey(const std::string& key, uint16_t code, bool down);

  Platform platform_;
  // Single keys come from the HID system state (chords: see KeyChords).
  EventSourceState hidSource_ = EventSourceState::hidSystem;
};

}  // namespace mirvane
