#include "services/WindowArranger.h"

#include <cmath>

#include "rpc/HelperError.h"
#include "services/Box.h"

namespace mirvane {
namespace {

constexpr char kWindowNotFound[] = "Window not found";
constexpr char kSizeTooSmall[] = "width and height must be at least 1";
constexpr char kStillOpen[] =
    "The window is still open: its application may be asking whether to save, or it refused to close.";
constexpr char kNotMoved[] =
    "The window did not reach the place asked for: a maximised window stays put (window_restore it first), and "
    "a window manager may keep windows on screen.";
constexpr char kNotResized[] =
    "The window did not take the size asked for: its application may size it in steps (a terminal's character "
    "cells) or keep a minimum or maximum size; bounds tell the size it took.";
constexpr char kNotMinimized[] = "The window is still on screen: the window manager did not minimise it.";
constexpr char kNotMaximized[] = "The window is not maximised: the window manager or the application refused.";
constexpr char kNotRestored[] = "The window is still minimised or maximised.";

// How long the window manager and the application get to act on a request, and how often the
// window server is asked meanwhile.
constexpr int64_t kSettleMs = 2000;
constexpr int64_t kPollMs = 50;
// Frames land on whole pixels; a scaled desktop may round them by one point either way.
constexpr double kTolerance = 1.0;

bool near(std::optional<double> actual, int64_t wanted) {
  return actual && std::fabs(*actual - static_cast<double>(wanted)) <= kTolerance;
}

Json boundsJson(const std::optional<WindowBounds>& b) {
  if (!b) return nullptr;
  auto whole = [](std::optional<double> v) { return static_cast<int64_t>(std::trunc(v.value_or(0))); };
  return Box{whole(b->x), whole(b->y), whole(b->width), whole(b->height)}.toJson();
}

}  // namespace

int64_t WindowArranger::target(const WindowLookup& lookup) {
  // A minimised window is on no list of windows on screen, but its handle still names it.
  if (lookup.handle && platform_.windowServer.placement(*lookup.handle)) return *lookup.handle;
  return windows_.getWindow(lookup.pid, lookup.title, lookup.handle).handle;
}

WindowPlacement WindowArranger::current(int64_t handle) {
  auto placement = platform_.windowServer.placement(handle);
  if (!placement) throw HelperError::notFound(kWindowNotFound);
  return *placement;
}

Json WindowArranger::settle(int64_t handle, const std::function<bool()>& ask, const Reached& reached,
                            const std::string& whyNot) {
  // The window may go between the lookup and the request.
  if (!ask()) throw HelperError::notFound(kWindowNotFound);
  std::optional<WindowPlacement> now = platform_.windowServer.placement(handle);
  for (int64_t waited = 0; !reached(now) && waited < kSettleMs; waited += kPollMs) {
    platform_.clock.sleepMillis(kPollMs);
    now = platform_.windowServer.placement(handle);
  }
  const bool verified = reached(now);
  Json answer{{"verified", verified},
              {"handle", handle},
              {"open", now.has_value()},
              {"minimized", now && now->minimized},
              {"maximized", now && now->maximized},
              {"bounds", now ? boundsJson(now->bounds) : Json(nullptr)}};
  if (!verified) answer["note"] = whyNot;
  return answer;
}

Json WindowArranger::close(const WindowLookup& lookup) {
  const int64_t handle = target(lookup);
  return settle(
      handle, [&] { return platform_.windowServer.requestClose(handle); },
      [](const std::optional<WindowPlacement>& p) { return !p; }, kStillOpen);
}

Json WindowArranger::arrange(const WindowLookup& lookup, std::optional<int64_t> x, std::optional<int64_t> y,
                             std::optional<int64_t> width, std::optional<int64_t> height) {
  if ((width && *width < 1) || (height && *height < 1)) throw HelperError::invalidParams(kSizeTooSmall);
  const int64_t handle = target(lookup);
  const WindowBounds was = current(handle).bounds.value_or(WindowBounds{0.0, 0.0, 1.0, 1.0});
  auto keep = [](std::optional<int64_t> asked, std::optional<double> had) {
    return asked ? clampedCoordinate(*asked) : static_cast<int64_t>(std::trunc(had.value_or(0)));
  };
  const Box wanted{keep(x, was.x), keep(y, was.y), keep(width, was.width), keep(height, was.height)};
  const WindowBounds frame{static_cast<double>(wanted.left), static_cast<double>(wanted.top),
                           static_cast<double>(wanted.width), static_cast<double>(wanted.height)};
  return settle(
      handle, [&] { return platform_.windowServer.requestFrame(handle, frame); },
      [&](const std::optional<WindowPlacement>& p) {
        return p && p->bounds && near(p->bounds->x, wanted.left) && near(p->bounds->y, wanted.top) &&
               near(p->bounds->width, wanted.width) && near(p->bounds->height, wanted.height);
      },
      x ? kNotMoved : kNotResized);
}

Json WindowArranger::move(const WindowLookup& lookup, int64_t x, int64_t y) {
  return arrange(lookup, x, y, std::nullopt, std::nullopt);
}

Json WindowArranger::resize(const WindowLookup& lookup, int64_t width, int64_t height) {
  return arrange(lookup, std::nullopt, std::nullopt, width, height);
}

Json WindowArranger::minimize(const WindowLookup& lookup) {
  const int64_t handle = target(lookup);
  return settle(
      handle, [&] { return platform_.windowServer.requestMinimize(handle); },
      [](const std::optional<WindowPlacement>& p) { return p && p->minimized; }, kNotMinimized);
}

Json WindowArranger::maximize(const WindowLookup& lookup) {
  const int64_t handle = target(lookup);
  return settle(
      handle, [&] { return platform_.windowServer.requestMaximize(handle); },
      [](const std::optional<WindowPlacement>& p) { return p && p->maximized && !p->minimized; }, kNotMaximized);
}

Json WindowArranger::restore(const WindowLookup& lookup) {
  const int64_t handle = target(lookup);
  return settle(
      handle, [&] { return platform_.windowServer.requestRestore(handle); },
      [](const std::optional<WindowPlacement>& p) { return p && !p->maximized && !p->minimized; }, kNotRestored);
}

}  // namespace mirvane
