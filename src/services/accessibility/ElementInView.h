#pragma once
// Bringing an element into view before a pointer action aims at it ("ax.click", "ax.type"). The
// element is scrolled in by the scroller (the application's own scrolling, else the wheel); toolkits such as the browsers accept the request at once
// and scroll a moment later, so a point taken straight after it is where the element was, over
// another field perhaps. An element that was not wholly in view is therefore read again until its
// box has moved and come to rest (on the platform's clock), and the box answered is the part its
// scrolling containers (scroll areas, lists, a web page's viewport) show.
#include <vector>

#include "platform/Platform.h"
#include "services/accessibility/AxElements.h"
#include "services/accessibility/ElementScroller.h"

namespace mirvane {

class ElementInView {
 public:
  explicit ElementInView(Platform platform)
      : platform_(platform), elements_(platform.accessibility), scroller_(platform) {}

  // Scrolls the element in and answers its record once its box is still, the box clipped to what
  // its scrolling containers show (zero-sized when they show none of it).
  ElementRecord bring(const AxElement& element);

 private:
  // The element's ancestors that scroll their children, nearest first.
  std::vector<AxElement> scrollingContainers(const AxElement& element);
  // The part of `box` that every one of `containers` shows.
  Box clip(Box box, const std::vector<AxElement>& containers);
  // The element's box once it has moved away from `before` and then held still, or as it is when
  // the wait's bound passes first; `last` is its first reading after the scroll.
  Box settled(const AxElement& element, const Box& before, Box last);

  Platform platform_;
  AxElements elements_;
  ElementScroller scroller_;
};

}  // namespace mirvane
