#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {
namespace {

thread_local X11ErrorTrap* activeTrap = nullptr;

// Outside a trap an error is a stale window or a race with its owner: ignore it, never exit.
int quietErrorHandler(Display*, XErrorEvent*) { return 0; }

}  // namespace

int trapHandler(Display* display, XErrorEvent* event) {
  if (activeTrap && activeTrap->display_ == display) {
    if (activeTrap->errorCode_ == 0) activeTrap->errorCode_ = event->error_code;
    return 0;
  }
  return quietErrorHandler(display, event);
}

X11Connection::~X11Connection() {
  if (display_) XCloseDisplay(display_);
}

Display* X11Connection::display() {
  std::call_once(opened_, [this] {
    XInitThreads();
    XSetErrorHandler(trapHandler);
    display_ = XOpenDisplay(nullptr);
  });
  return display_;
}

Window X11Connection::root() {
  Display* d = display();
  return d ? DefaultRootWindow(d) : 0;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), outer_(activeTrap) {
  if (display_) XSync(display_, False);
  activeTrap = this;
}

X11ErrorTrap::~X11ErrorTrap() {
  if (display_) XSync(display_, False);
  activeTrap = outer_;
}

bool X11ErrorTrap::failed() {
  if (display_) XSync(display_, False);
  return errorCode_ != 0;
}

}  // namespace mirvane::linux_backend
