#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib-xcb.h>
#include <poll.h>

#include "platform/PlatformFault.h"

namespace mirvane::linux_backend {
namespace {

thread_local X11ErrorTrap* activeTrap = nullptr;

// Outside a trap an error is a stale window or a race with its owner: ignore it, never exit.
int quietErrorHandler(Display*, XErrorEvent*) { return 0; }

// The server went away: each connection's exit handler marks it lost; nothing here exits.
int survivingIoErrorHandler(Display*) { return 0; }

void markLost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// The server closed its end (it went away while the helper waited for a request): nothing has
// read the connection since, so Xlib has not noticed yet.
bool serverHungUp(Display* display) {
  pollfd connection{xcb_get_file_descriptor(XGetXCBConnection(display)), POLLRDHUP, 0};
  return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace

int trapHandler(Display* display, XErrorEvent* event) {
  if (activeTrap && activeTrap->display_ == display) {
    if (activeTrap->errorCode_ == 0) activeTrap->errorCode_ = event->error_code;
    return 0;
  }
  return quietErrorHandler(display, event);
}

Display* openDisplay(std::atomic<bool>& lost) {
  static std::once_flag handlers;
  std::call_once(handlers, [] {
    XInitThreads();
    XSetErrorHandler(trapHandler);
    XSetIOErrorHandler(survivingIoErrorHandler);
  });
  lost = false;
  Display* display = XOpenDisplay(nullptr);
  if (display) XSetIOErrorExitHandler(display, markLost, &lost);
  return display;
}

bool connectionFailed(Display* display, const std::atomic<bool>& lost) {
  return lost || xcb_connection_has_error(XGetXCBConnection(display));
}

X11Connection::~X11Connection() {
  if (display_) XCloseDisplay(display_);
  for (Display* d : broken_) XCloseDisplay(d);
}

Display* X11Connection::display() {
  std::lock_guard lock(mutex_);
  const bool usedBefore = used_;
  used_ = true;
  if (display_ && connectionFailed(display_, lost_)) {
    if (usedBefore) {
      // This request may still hold the connection: it is kept until the next request, and no
      // new one is opened meanwhile (the broken one still reports its loss into lost_).
      broken_.push_back(display_);
      lostInRequest_ = true;
      mayConnect_ = false;
    } else {
      // Closing a connection whose server is gone only frees it: Xlib sends nothing on it any more.
      XCloseDisplay(display_);
    }
    display_ = nullptr;
  }
  if (!display_ && mayConnect_) {
    mayConnect_ = false;
    display_ = openDisplay(lost_);
    if (display_) ++generation_;
  }
  return display_;
}

Display* X11Connection::requireDisplay() {
  Display* d = display();
  if (!d) throw PlatformFault(PlatformFault::Kind::noDisplay);
  return d;
}

Window X11Connection::root() {
  Display* d = display();
  return d ? DefaultRootWindow(d) : 0;
}

uint64_t X11Connection::generation() {
  display();
  std::lock_guard lock(mutex_);
  return generation_;
}

void X11Connection::beginRequest() {
  std::lock_guard lock(mutex_);
  for (Display* d : broken_) XCloseDisplay(d);
  broken_.clear();
  // Found now, the request connects to a server that is back instead of failing on the old one.
  if (display_ && serverHungUp(display_)) lost_ = true;
  used_ = false;
  lostInRequest_ = false;
  mayConnect_ = true;
}

bool X11Connection::lostDuringRequest() {
  std::lock_guard lock(mutex_);
  return lostInRequest_ || (used_ && display_ && connectionFailed(display_, lost_));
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
