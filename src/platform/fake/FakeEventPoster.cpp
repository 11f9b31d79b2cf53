#include "platform/fake/FakeEventPoster.h"

#include "platform/PlatformFault.h"

namespace mirvane::fake {

PostOutcome FakeEventPoster::postMouse(const MouseEvent& event) {
  if (noDisplay) throw PlatformFault(PlatformFault::Kind::noDisplay);
  if (noInjection) return PostOutcome::noInjection;
  PostedEvent posted;
  posted.kind = PostedEvent::Kind::mouse;
  posted.atMicros = clock_.nowMicros();
  posted.target = EventTarget::hidTap();
  posted.mouseType = event.type;
  posted.x = event.x;
  posted.y = event.y;
  posted.button = event.button;
  posted.clickState = event.clickState;
  events.push_back(posted);
  if (onPointerMoved) onPointerMoved(event.x, event.y);
  return PostOutcome::posted;
}

PostOutcome FakeEventPoster::postScroll(int32_t lines) {
  if (noDisplay) throw PlatformFault(PlatformFault::Kind::noDisplay);
  if (noInjection) return PostOutcome::noInjection;
  PostedEvent posted;
  posted.kind = PostedEvent::Kind::scroll;
  posted.atMicros = clock_.nowMicros();
  posted.target = EventTarget::hidTap();
  posted.scrollLines = lines;
  events.push_back(posted);
  if (onScroll) onScroll(lines);
  return PostOutcome::posted;
}

std::optional<Point> FakeEventPoster::pointerLocation() {
  if (noDisplay) throw PlatformFault(PlatformFault::Kind::noDisplay);
  if (noInjection) return std::nullopt;
  return pointer ? pointer() : Point{};
}

PostOutcome FakeEventPoster::postKey(const KeyEvent& event, const EventTarget& target) {
  if (noDisplay) throw PlatformFault(PlatformFault::Kind::noDisplay);
  if (noInjection) return PostOutcome::noInjection;
  if (event.characters.empty() ? missingKeys.count(event.keyCode) > 0 : missingCharacters.count(event.characters) > 0)
    return PostOutcome::noKey;
  PostedEvent posted;
  posted.kind = PostedEvent::Kind::key;
  posted.atMicros = clock_.nowMicros();
  posted.target = target;
  posted.source = event.source;
  posted.keyCode = event.keyCode;
  posted.down = event.down;
  posted.flags = event.flags;
  posted.characters = event.characters;
  events.push_back(posted);
  if (onKey) onKey(event);
  constexpr uint16_t kCapsLockKey = 57;
  if (event.keyCode == kCapsLockKey && event.down) {
    capsLock = !capsLock;
    hidCapsLock.reset();
  }
  return PostOutcome::posted;
}

uint64_t FakeEventPoster::flagsState(EventSourceState state) {
  bool on = state == EventSourceState::hidSystem && hidCapsLock ? *hidCapsLock : capsLock;
  return on ? eventflags::kCapsLock : 0;
}

}  // namespace mirvane::fake
