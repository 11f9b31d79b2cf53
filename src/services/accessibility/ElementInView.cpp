#include "services/accessibility/ElementInView.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace mirvane {
namespace {

// Containers that scroll their children: only the part of an element inside them can be clicked.
// A web page's document is its viewport: the browsers place what lies below the fold under it.
constexpr std::string_view kScrollingRoles[] = {"AXScrollArea", "AXList", "AXTable", "AXOutline", "AXWebArea"};
constexpr int kAncestorSteps = 40;  // the element and 39 ancestors

// A scroll the toolkit accepted is awaited this long at most, its box read every step; a box
// unchanged for the quiet time after it moved has come to rest (a page that scrolls smoothly moves
// a little each frame, a sixtieth of a second apart).
constexpr int64_t kSettleLimitMs = 1500;
constexpr int64_t kSettleStepMs = 25;
constexpr int64_t kSettleQuietMs = 75;

bool hasArea(const Box& box) { return box.width >= 1 && box.height >= 1; }

}  // namespace

std::vector<AxElement> ElementInView::scrollingContainers(const AxElement& element) {
  std::vector<AxElement> containers;
  AxElement current = elements_.element(element, ax::kParent);
  for (int step = 1; step < kAncestorSteps && current; ++step) {
    std::string role = elements_.string(current, ax::kRole).value_or("");
    if (std::find(std::begin(kScrollingRoles), std::end(kScrollingRoles), role) != std::end(kScrollingRoles)) {
      containers.push_back(current);
    }
    current = elements_.element(current, ax::kParent);
  }
  return containers;
}

Box ElementInView::clip(Box box, const std::vector<AxElement>& containers) {
  for (const auto& container : containers) {
    Box view = elements_.box(container);
    // A container that reports no box (not laid out yet) tells nothing about what it shows.
    if (!hasArea(view)) continue;
    int64_t left = std::max(box.left, view.left), top = std::max(box.top, view.top);
    int64_t right = std::min(box.left + box.width, view.left + view.width);
    int64_t bottom = std::min(box.top + box.height, view.top + view.height);
    box = Box{left, top, std::max<int64_t>(right - left, 0), std::max<int64_t>(bottom - top, 0)};
  }
  return box;
}

ElementRecord ElementInView::bring(const AxElement& element) {
  auto containers = scrollingContainers(element);
  Box before = elements_.box(element);
  bool inView = hasArea(before) && clip(before, containers) == before;
  const auto scrolled = scroller_.bring(element);
  ElementRecord record = elements_.info(element);
  // Nothing to wait for: a scroll refused or already awaited (the wheel's), an element without a
  // box to move, or one that was in view and stayed where it was.
  bool awaited = scrolled == ElementScroller::Outcome::byApplication && hasArea(before) &&
                 !(inView && record.box == before);
  if (awaited) record.box = settled(element, before, record.box);
  record.box = clip(record.box, containers);
  return record;
}

Box ElementInView::settled(const AxElement& element, const Box& before, Box last) {
  auto& clock = platform_.clock;
  const int64_t start = clock.nowMicros();
  bool moved = last != before;
  int64_t stillSince = start;
  while (clock.nowMicros() - start < Clock::millisToMicros(kSettleLimitMs)) {
    clock.sleepMillis(kSettleStepMs);
    Box next = elements_.box(element);
    if (next != last) {
      moved = true;
      stillSince = clock.nowMicros();
      last = next;
    } else if (moved && clock.nowMicros() - stillSince >= Clock::millisToMicros(kSettleQuietMs)) {
      break;
    }
  }
  return last;
}

}  // namespace mirvane
