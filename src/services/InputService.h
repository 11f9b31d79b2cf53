#pragma once
// Synthesised user input: pointer moves (instant or eased), clicks, drags, wheel scrolling,
// single keys, modifier chords and the keyboard state.
//
// Cheap to build: services that synthesise input for one request build their own instance.
#include <cstdint>
#include <string>

#include "platform/EventPoster.h"
#include "platform/Platform.h"
#include "base/Json.h"
#include "rpc/Params.h"

namespace mirvane {

// A pointer position in global desktop coordinates (points, top-left origin, y down).
struct PointerPosition {
  int64_t x = 0;
  int64_t y = 0;
  Json toJson() const { return Json{{"x", x}, {"y", y}}; }
};

class InputService {
 public:
  explicit InputService(Platform platform);

  // Mouse. The four actions take the params object and answer nothing: callers answer {"ok": true}.
  PointerPosition mousePosition();
  void mouseMove(const Params& params);   // x, y (0); smooth (true); durationMs (0 = automatic)
  void mouseClick(const Params& params);  // x, y (optional); button ("left"); action ("click")
  void mouseDrag(const Params& params);   // fromX, fromY, toX, toY (0); durationMs (300)
  void mouseScroll(const Params& params); // x, y (optional); delta (0)

  // Keys. Unknown names raise invalidParams "Unknown key '{key}'" before anything is posted.
  uint16_t keyCode(const std::string& key);
  // One key-down or key-up event of `key` ("keyboard.keyDown", "keyboard.keyUp").
  void keyEvent(const std::string& key, bool down);
  // {"ok": true, "posted": true, "key": key}
  Json keyPress(const std::string& key);
  // A chord such as "Command+Shift+K" or "ctrl,alt,delete", sent to the frontmost application.
  void hotkey(const std::string& keys);
  // {"capsLock": bool, "secureInput": bool}
  Json keyboardState();
  // Presses Caps Lock when its hardware state differs from `enabled`.
  void syncCaps(bool enabled);
  // "keyboard.type": text into the focused field, read back (TextDelivery does the work).
  Json typeText(const std::string& text, int64_t delayMs, const std::string& method, bool replace);

 private:
  void moveSmooth(int64_t toX, int64_t toY, int64_t durationMs);
  void postMove(double x, double y);
  void postButton(MouseEventType type, MouseButton button, int64_t clickState);
  // A single key's event from the HID source, carrying the key's character when it is one.
  void postSingleKey(const std::string& key, uint16_t code, bool down);
  void postChordKey(uint16_t code, bool down, uint64_t flags);

  Platform platform_;
  // The two event sources: combined session state (chords) and HID system state (single keys).
  EventSourceState eventSource_ = EventSourceState::combinedSession;
  EventSourceState hidSource_ = EventSourceState::hidSystem;
};

}  // namespace mirvane
