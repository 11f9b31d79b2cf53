#pragma once
// Brings an element that scrolled containers hide into their view before it is clicked or typed
// into. The application is asked first (AXScrollToVisible: its toolkit scrolls on request or
// follows the focus). Item views that scroll on neither are turned with the wheel, which reaches
// only what lies under the pointer: the user's pointer is lent for it, moved over the view, and
// put back where it was.
#include "platform/Platform.h"

namespace mirvane {

class ElementScroller {
 public:
  enum class Outcome {
    byApplication,  // the application scrolled it, or it was in view already
    byWheel,        // the wheel brought it in
    notBrought,     // no way in: it may still be (partly) hidden
  };

  explicit ElementScroller(Platform platform) : platform_(platform) {}

  Outcome bring(const AxElement& element);

 private:
  struct Place {
    double x = 0, y = 0;
  };
  // The element's position; nothing when it cannot be read.
  std::optional<Place> placeOf(const AxElement& element);
  // The element's position once it has left `before` and come to rest (the application carries
  // a wheel out on the next turns of its event loop, several clicks perhaps over a few), or
  // nothing when it stays put.
  std::optional<Place> awaitMove(const AxElement& element, Place before);

  Platform platform_;
};

}  // namespace mirvane
