#include "services/InputService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rpc/HelperError.h"
#include "base/Text.h"
#include "services/Box.h"
#include "services/KeyChords.h"

namespace mirvane {
namespace {

// Eased move: automatic duration from the distance, and the step count from the duration.
constexpr double kAutoMillisPerPoint = 0.45;
constexpr int64_t kAutoMinMillis = 300;
constexpr int64_t kAutoMaxMillis = 1000;
constexpr int64_t kMillisPerStep = 16;
constexpr int64_t kMinMoveSteps = 12;
constexpr int64_t kMaxMoveSteps = 64;
constexpr double kInstantDistance = 2.0;

// Clicks and drags.
constexpr int64_t kClickHoldMillis = 30;
constexpr int64_t kDoubleClickGapMillis = 40;
constexpr int64_t kMinDragMillis = 50;
constexpr int64_t kMinDragSteps = 8;

// A move or drag lasts at most a minute, so no request holds the loop for longer than that.
// (Coordinates far off any desktop are clamped as every caller's coordinate is: the pointer
// stops at the screen's edge anyway.)
constexpr int64_t kMaxDurationMillis = 60'000;

int64_t duration(int64_t millis) { return std::min(millis, kMaxDurationMillis); }

// Cocoa-style rounding: halves away from zero.
int64_t roundAway(double v) { return static_cast<int64_t>(std::round(v)); }

// Quadratic ease-in-out; reaches exactly 1 at t = 1.
double ease(double t) { return t < 0.5 ? 2 * t * t : t * (4 - 2 * t) - 1; }

}  // namespace

InputService::InputService(Platform platform) : platform_(platform) {}

// ---- mouse -------------------------------------------------------------------------------------

PointerPosition InputService::mousePosition() {
  // The pointer in bottom-left screen space, turned into the top-left space with the height of
  // the first screen (none attached: height 0, so y is the negated location).
  Point location = platform_.screens.mouseLocation();
  std::vector<ScreenInfo> screens = platform_.screens.screens();
  double height = screens.empty() ? 0 : screens.front().frame.height;
  return PointerPosition{roundAway(location.x), roundAway(height - location.y)};
}

void InputService::mouseMove(const PointerMove& move) {
  int64_t x = clampedCoordinate(move.x);
  int64_t y = clampedCoordinate(move.y);
  int64_t d = duration(move.durationMs);
  if (d != 0 && d < 1) d = 1;
  if (move.smooth) {
    moveSmooth(x, y, d);
  } else {
    postMove(double(x), double(y));
  }
}

void InputService::moveSmooth(int64_t toX, int64_t toY, int64_t durationMs) {
  PointerPosition from = mousePosition();
  double dx = double(toX - from.x);
  double dy = double(toY - from.y);
  double dist = std::sqrt(dx * dx + dy * dy);
  if (dist < kInstantDistance) {
    postMove(double(toX), double(toY));
    return;
  }
  int64_t total = durationMs > 0
                      ? durationMs
                      : int64_t(std::clamp(dist * kAutoMillisPerPoint, double(kAutoMinMillis), double(kAutoMaxMillis)));
  int64_t steps = std::clamp(total / kMillisPerStep, kMinMoveSteps, kMaxMoveSteps);
  int64_t pauseMicros = (total * 1000) / steps;
  for (int64_t i = 1; i <= steps; ++i) {
    double e = ease(double(i) / double(steps));
    // Truncated toward zero, as the path's points are integers.
    postMove(double(int64_t(double(from.x) + e * dx)), double(int64_t(double(from.y) + e * dy)));
    platform_.clock.sleepMicros(pauseMicros);
  }
  postMove(double(toX), double(toY));
}

void InputService::mouseClick(const ButtonClick& click) {
  if (click.x && click.y) mouseMove(PointerMove{*click.x, *click.y, true, 0});

  std::string button = text::lower(click.button);
  std::string action = text::lower(click.action);
  bool right = button == "right";
  MouseEventType down = right ? MouseEventType::rightMouseDown : MouseEventType::leftMouseDown;
  MouseEventType up = right ? MouseEventType::rightMouseUp : MouseEventType::leftMouseUp;
  MouseButton which = right ? MouseButton::right : MouseButton::left;

  if (action == "down") {
    postButton(down, which, 1);
  } else if (action == "up") {
    postButton(up, which, 1);
  } else if (action == "doubleclick") {
    postButton(down, which, 1);
    postButton(up, which, 1);
    platform_.clock.sleepMillis(kDoubleClickGapMillis);
    postButton(down, which, 2);
    postButton(up, which, 2);
  } else {
    postButton(down, which, 1);
    platform_.clock.sleepMillis(kClickHoldMillis);
    postButton(up, which, 1);
  }
}

void InputService::mouseDrag(const PointerDrag& drag) {
  int64_t fx = clampedCoordinate(drag.fromX);
  int64_t fy = clampedCoordinate(drag.fromY);
  int64_t tx = clampedCoordinate(drag.toX);
  int64_t ty = clampedCoordinate(drag.toY);
  int64_t d = std::max(duration(drag.durationMs), kMinDragMillis);

  postMove(double(fx), double(fy));
  requirePosted(platform_.events.postMouse({MouseEventType::leftMouseDown, double(fx), double(fy), MouseButton::left, 1}));
  int64_t steps = std::max(kMinDragSteps, d / kMillisPerStep);
  int64_t pauseMicros = (d * 1000) / steps;
  for (int64_t i = 1; i <= steps; ++i) {
    double t = double(i) / double(steps);
    double px = double(int64_t(double(fx) + t * double(tx - fx)));
    double py = double(int64_t(double(fy) + t * double(ty - fy)));
    requirePosted(platform_.events.postMouse({MouseEventType::leftMouseDragged, px, py, MouseButton::left, std::nullopt}));
    platform_.clock.sleepMicros(pauseMicros);
  }
  requirePosted(platform_.events.postMouse({MouseEventType::leftMouseUp, double(tx), double(ty), MouseButton::left, 1}));
}

void InputService::mouseScroll(const WheelScroll& scroll) {
  if (scroll.x && scroll.y) postMove(double(clampedCoordinate(*scroll.x)), double(clampedCoordinate(*scroll.y)));
  // The wheel takes a signed 32-bit line count: larger deltas are clamped to its range.
  int64_t delta = scroll.delta;
  requirePosted(platform_.events.postScroll(
      int32_t(std::clamp<int64_t>(delta, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))));
}

void InputService::postMove(double x, double y) {
  requirePosted(platform_.events.postMouse({MouseEventType::mouseMoved, x, y, MouseButton::left, std::nullopt}));
}

void InputService::postButton(MouseEventType type, MouseButton button, int64_t clickState) {
  // The press lands where the pointer is now, not where the caller asked.
  PointerPosition at = mousePosition();
  requirePosted(platform_.events.postMouse({type, double(at.x), double(at.y), button, clickState}));
}

// ---- keys --------------------------------------------------------------------------------------

uint16_t InputService::keyCode(const std::string& key) { return keyCodeOf(key); }

void InputService::postSingleKey(const std::string& key, uint16_t code, bool down) {
  KeyEvent event{hidSource_, code, down, 0, {}};
  // A one-character name carries that character as written: "A" types a capital A, no Shift needed.
  if (text::graphemeCount(key) == 1) event.characters = key;
  requirePosted(platform_.events.postKey(event, EventTarget::hidTap()), key);
}

void InputService::keyEvent(const std::string& key, bool down) { postSingleKey(key, keyCode(key), down); }

Json InputService::keyPress(const std::string& key) {
  uint16_t code = keyCode(key);
  postSingleKey(key, code, true);
  platform_.clock.sleepMillis(kKeyHoldMillis);
  postSingleKey(key, keyCode(key), false);
  return Json{{"ok", true}, {"posted", true}, {"key", key}};
}

void InputService::hotkey(const std::string& keys) { KeyChords(platform_).press(keys); }

Json InputService::keyboardState() {
  bool capsLock = platform_.events.flagsState(EventSourceState::combinedSession) & eventflags::kCapsLock;
  return Json{{"capsLock", capsLock}, {"secureInput", platform_.accessibility.passwordFieldFocused()}};
}

void InputService::syncCaps(bool enabled) {
  // The hardware state decides, not the session's view of it.
  bool current = platform_.events.flagsState(EventSourceState::hidSystem) & eventflags::kCapsLock;
  if (current != enabled) keyPress("CapsLock");
}

}  // namespace mirvane
