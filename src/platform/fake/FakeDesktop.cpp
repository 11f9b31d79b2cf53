#include "platform/fake/FakeDesktop.h"

namespace mirvane::fake {

FakeDesktop::FakeDesktop() {
  // Posted pointer events move the desktop's pointer, as the hardware cursor would follow them.
  events.onPointerMoved = [this](double x, double y) {
    double height = screens.list.empty() ? 0 : screens.list.front().frame.height;
    screens.mouse = Point{x, height - y};
    screenImages.pointerAt(x, y);
  };
}

Platform FakeDesktop::platform() {
  return Platform{clock, accessibility, screens, windowServer, events, pasteboard,
                  workspace, permissions, processIdentity, appFolders, launcher, appleScript,
                  imageCodec, screenImages, textRecognizer, screenRecorder};
}

}  // namespace mirvane::fake
