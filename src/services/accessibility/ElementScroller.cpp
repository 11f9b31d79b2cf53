#include "services/accessibility/ElementScroller.h"

#include <algorithm>
#include <cmath>

namespace mirvane {
namespace {

// Wheel turns: the first of one notch measures how far a notch scrolls, the next ones jump by
// that measure; a few more make up for views whose step varies.
constexpr int kWheelRounds = 4;
// More notches than this in one turn scroll any view to its end.
constexpr double kMostNotches = 200;
// How often, and how far apart, the element is looked at until the wheel has moved it.
constexpr int kMoveChecks = 25;
constexpr int64_t kMoveCheckPauseMs = 20;

}  // namespace

std::optional<ElementScroller::Place> ElementScroller::placeOf(const AxElement& element) {
  auto position = platform_.accessibility.copyAttributeValue(element, ax::kPosition);
  const auto* p = std::get_if<AxPoint>(&position);
  if (!p) return std::nullopt;
  return Place{p->x, p->y};
}

std::optional<ElementScroller::Place> ElementScroller::awaitMove(const AxElement& element, Place before) {
  std::optional<Place> last;
  for (int i = 0; i < kMoveChecks; ++i) {
    auto place = placeOf(element);
    if (!place) return last;
    bool moved = place->x != before.x || place->y != before.y;
    if (moved && last && last->x == place->x && last->y == place->y) return place;
    if (moved) last = place;
    platform_.clock.sleepMillis(kMoveCheckPauseMs);
  }
  return last;
}

ElementScroller::Outcome ElementScroller::bring(const AxElement& element) {
  auto& ax = platform_.accessibility;
  if (ax.performAction(element, ax::kScrollToVisible) == ax::kErrorSuccess) return Outcome::byApplication;
  auto& events = platform_.events;
  std::optional<Point> home;
  double pointsPerNotch = 0;
  bool lent = false, turned = false;
  for (int round = 0; round < kWheelRounds; ++round) {
    auto target = ax.wheelScrollTarget(element);
    if (!target) break;
    auto before = placeOf(element);
    if (!before) break;
    // The pointer is only borrowed when it can be put back.
    if (!home && !(home = events.pointerLocation())) break;
    double notches = pointsPerNotch > 0 ? std::ceil(std::abs(target->distance) / pointsPerNotch) : 1;
    notches = std::clamp(notches, 1.0, kMostNotches);
    // Content moves up (distance > 0) when the wheel turns down, towards the view's end.
    auto lines = static_cast<int32_t>(target->distance > 0 ? -notches : notches);
    if (events.postMouse(MouseEvent{MouseEventType::mouseMoved, target->at.x, target->at.y}) != PostOutcome::posted) break;
    lent = true;
    if (events.postScroll(lines) != PostOutcome::posted) break;
    turned = true;
    auto moved = awaitMove(element, *before);
    // At the end of the view, or a view that does not scroll on the wheel.
    if (!moved) break;
    pointsPerNotch = std::abs(moved->y - before->y) / notches;
  }
  // Put back where the user left it, as it was moved there (should that fail, no other way is left).
  if (lent) (void)events.postMouse(MouseEvent{MouseEventType::mouseMoved, home->x, home->y});
  return turned && !ax.wheelScrollTarget(element) ? Outcome::byWheel : Outcome::notBrought;
}

}  // namespace mirvane
