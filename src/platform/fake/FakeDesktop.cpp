#include "platform/fake/FakeDesktop.h"

namespace mirvane::fake {

FakeDesktop::FakeDesktop() {
  // Posted pointer events move the desktop's pointer, as the hardware cursor would follow them.
  events.onPointerMoved = [this](double x, double y) {
    double height = screens.list.empty() ? 0 : screens.list.front().frame.height;
    screens.mouse = Point{x, height - y};
    screenImages.pointerAt(x, y);
  };
  events.pointer = [this] {
    double height = screens.list.empty() ? 0 : screens.list.front().frame.height;
    return Point{screens.mouse.x, height - screens.mouse.y};
  };
  events.onScroll = [this](int32_t lines) {
    Point at = events.pointer();
    accessibility.turnWheelAt(at.x, at.y, lines);
  };
  // Typed characters and Command+V land in the focused element, as they would in a text field.
  events.onKey = [this](const KeyEvent& event) {
    auto field = accessibility.focused;
    if (!event.down || !field || !field->acceptsTyping) return;
    constexpr uint16_t kVKey = 9;
    if (!event.characters.empty() && event.flags == 0) {
      accessibility.insertAtCaret(field, event.characters);
    } else if (event.keyCode == kVKey && (event.flags & eventflags::kCommand) && pasteboard.text) {
      accessibility.insertAtCaret(field, *pasteboard.text);
    }
  };
}

Platform FakeDesktop::platform() {
  return Platform{clock, accessibility, screens, windowServer, events, pasteboard,
                  workspace, permissions, processIdentity, appFolders, launcher, browser,
                  imageCodec, screenImages, textRecognizer, screenRecorder, display};
}

}  // namespace mirvane::fake
