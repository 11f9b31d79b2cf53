#include "platform/linux/X11Pasteboard.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

namespace mirvane::linux_backend {
namespace {

// How long a read waits for another owner to hand over its text (each chunk of an incremental
// transfer restarts the wait).
constexpr int64_t kReadTimeoutMs = 1000;
// How long an ending helper waits for its keeper to own the clipboard.
constexpr int kKeeperStartMs = 2000;
// The keeper's process name, as process lists show it.
constexpr char kKeeperName[] = "mirvane-clipbrd";

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Latin-1 text of `utf8`, or nothing when it holds a character outside Latin-1 (the STRING target).
std::optional<std::string> latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if ((c == 0xc2 || c == 0xc3) && i + 1 < utf8.size()) {
      out.push_back(char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

X11Pasteboard::~X11Pasteboard() {
  if (!running_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  thread_.join();
  if (owning_ && served_ && !served_->empty()) handOverToKeeper();
  close(wakeFd_);
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

bool X11Pasteboard::start() {
  std::call_once(started_, [this] {
    // The shared connection installs the process's X error handlers and thread support first.
    if (!x11_.display()) return;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return;
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    plainUtf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    incr_ = XInternAtom(display_, "INCR", False);
    property_ = XInternAtom(display_, "MIRVANE_CLIPBOARD", False);
    XFlush(display_);
    thread_ = std::thread([this] { serve(); });
    running_ = true;
  });
  return running_;
}

X11Pasteboard::Reply X11Pasteboard::run(Command::Kind kind, std::optional<std::string> text) {
  if (!start()) return {};
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> reply = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(Command{kind, std::move(text), [promise](Reply r) { promise->set_value(std::move(r)); }});
  }
  uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  return reply.get();
}

void X11Pasteboard::clearContents() { run(Command::Kind::own, std::nullopt); }

bool X11Pasteboard::setString(const std::string& text) { return run(Command::Kind::own, text).ok; }

std::optional<std::string> X11Pasteboard::string() { return run(Command::Kind::read, std::nullopt).text; }

// ---- the selection thread ----------------------------------------------------------------------

void X11Pasteboard::serve() {
  int xfd = ConnectionNumber(display_);
  for (;;) {
    std::deque<Command> work;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      work.swap(commands_);
    }
    for (auto& command : work) handleCommand(command);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      handleEvent(event);
    }
    if (pendingRead_ && nowMs() >= readDeadlineMs_) finishRead(std::nullopt);

    pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int timeout = pendingRead_ ? int(std::max<int64_t>(0, readDeadlineMs_ - nowMs())) : -1;
    poll(fds, 2, timeout);
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
    }
  }
  if (pendingRead_) finishRead(std::nullopt);
}

Time X11Pasteboard::serverTime() {
  // A zero-length append to our own window yields a PropertyNotify stamped with the server's time.
  XChangeProperty(display_, window_, timestamp_, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
  XEvent event;
  auto isOurStamp = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto* self = reinterpret_cast<X11Pasteboard*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == self->window_ && e->xproperty.atom == self->timestamp_;
  };
  XIfEvent(display_, &event, isOurStamp, reinterpret_cast<XPointer>(this));
  return event.xproperty.time;
}

void X11Pasteboard::handOverToKeeper() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  pid_t keeper = fork();
  if (keeper == 0) keepSelection(ready[1]);
  close(ready[1]);
  if (keeper > 0) {
    // The keeper owns the clipboard (or gave up) before our window goes with its ownership.
    pollfd fd{ready[0], POLLIN, 0};
    poll(&fd, 1, kKeeperStartMs);
  }
  close(ready[0]);
}

// Runs in the forked keeper. Only this thread exists there, so it may use this object's members
// freely; it shares nothing with the helper but the text, and ends with _exit so that none of the
// helper's destructors run twice.
void X11Pasteboard::keepSelection(int readyFd) {
  setsid();  // out of the helper's process group, so that signals meant for the helper miss it
  prctl(PR_SET_NAME, kKeeperName);
  // None of the helper's descriptors stay open: its JSON-RPC streams must end with it, and so must
  // its X, D-Bus and browser connections.
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  dup2(readyFd, 3);
  if (close_range(4, ~0U, 0) != 0)
    for (int fd = 4; fd < 4096; ++fd) close(fd);
  readyFd = 3;

  XSetIOErrorHandler([](Display*) -> int { _exit(0); });  // the display is gone, and the text with it
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  display_ = XOpenDisplay(nullptr);
  if (!display_) _exit(0);
  // Atoms are the server's, so those interned on the helper's connection hold here too.
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  ownedSince_ = serverTime();
  XSetSelectionOwner(display_, clipboard_, window_, ownedSince_);
  owning_ = XGetSelectionOwner(display_, clipboard_) == window_;
  (void)!write(readyFd, "1", 1);
  close(readyFd);
  while (owning_) {
    XEvent event;
    XNextEvent(display_, &event);
    handleEvent(event);
  }
  _exit(0);
}

void X11Pasteboard::handleCommand(Command& command) {
  if (command.kind == Command::Kind::own) {
    Time time = serverTime();
    XSetSelectionOwner(display_, clipboard_, window_, time);
    owning_ = XGetSelectionOwner(display_, clipboard_) == window_;
    if (owning_) {
      ownedSince_ = time;
      served_ = command.text;
    }
    command.done(Reply{owning_, std::nullopt});
    return;
  }
  if (owning_) {
    command.done(Reply{true, served_});
    return;
  }
  if (pendingRead_) {  // reads come one at a time from the request thread; never two at once
    command.done(Reply{});
    return;
  }
  if (XGetSelectionOwner(display_, clipboard_) == None) {
    command.done(Reply{true, std::nullopt});
    return;
  }
  pendingRead_ = command.done;
  incremental_ = false;
  incoming_.clear();
  readDeadlineMs_ = nowMs() + kReadTimeoutMs;
  XDeleteProperty(display_, window_, property_);
  XConvertSelection(display_, clipboard_, utf8_, property_, window_, CurrentTime);
  XFlush(display_);
}

void X11Pasteboard::finishRead(std::optional<std::string> text) {
  auto done = std::move(pendingRead_);
  pendingRead_ = nullptr;
  incremental_ = false;
  incoming_.clear();
  if (done) done(Reply{true, std::move(text)});
}

void X11Pasteboard::readProperty() {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  // Read the whole property in one go (the length is in 32-bit units).
  if (XGetWindowProperty(display_, window_, property_, 0, 0x1fffffff, True, AnyPropertyType, &type, &format,
                         &items, &remaining, &data) != Success) {
    finishRead(std::nullopt);
    return;
  }
  std::string chunk;
  if (data && format == 8) chunk.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);

  if (type == incr_) {
    // A large text comes in chunks: deleting the property (done above) asks for the first one.
    incremental_ = true;
    readDeadlineMs_ = nowMs() + kReadTimeoutMs;
    XFlush(display_);
    return;
  }
  if (incremental_) {
    if (chunk.empty()) {
      finishRead(std::move(incoming_));
    } else {
      incoming_ += chunk;
      readDeadlineMs_ = nowMs() + kReadTimeoutMs;
      XFlush(display_);
    }
    return;
  }
  if (type == utf8_ || type == XA_STRING || type == text_ || type == plainUtf8_) {
    finishRead(std::move(chunk));
  } else {
    finishRead(std::nullopt);
  }
}

void X11Pasteboard::handleEvent(XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      answerRequest(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == clipboard_) {
        owning_ = false;
        served_.reset();
      }
      break;
    case SelectionNotify:
      if (pendingRead_ && !incremental_ && event.xselection.requestor == window_) {
        if (event.xselection.property == None) {
          finishRead(std::nullopt);  // the owner has no text (an image only, say)
        } else {
          readProperty();
        }
      }
      break;
    case PropertyNotify:
      if (pendingRead_ && incremental_ && event.xproperty.window == window_ && event.xproperty.atom == property_ &&
          event.xproperty.state == PropertyNewValue) {
        readProperty();
      }
      break;
    default:
      break;
  }
}

void X11Pasteboard::answerRequest(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Old clients name no property: the target then doubles as one.
  Atom property = request.property == None ? request.target : request.property;
  reply.property = None;

  bool ours = owning_ && request.selection == clipboard_ &&
              (request.time == CurrentTime || ownedSince_ == CurrentTime || request.time >= ownedSince_);
  // Beyond the largest request the server takes, the text is refused rather than cut short.
  size_t maxBytes = size_t(XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_)
                                                              : XMaxRequestSize(display_)) * 4 - 256;
  if (ours) {
    if (request.target == targets_) {
      std::vector<Atom> targets = {targets_, timestamp_};
      if (served_) targets.insert(targets.end(), {utf8_, plainUtf8_, text_, XA_STRING});
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets.data()), int(targets.size()));
      reply.property = property;
    } else if (request.target == timestamp_) {
      long stamp = long(ownedSince_);
      XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&stamp), 1);
      reply.property = property;
    } else if (served_ && served_->size() <= maxBytes &&
               (request.target == utf8_ || request.target == plainUtf8_ || request.target == text_)) {
      Atom type = request.target == plainUtf8_ ? plainUtf8_ : utf8_;
      XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(served_->data()), int(served_->size()));
      reply.property = property;
    } else if (served_ && served_->size() <= maxBytes && request.target == XA_STRING) {
      if (auto text = latin1(*served_)) {
        XChangeProperty(display_, request.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), int(text->size()));
        reply.property = property;
      }
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

}  // namespace mirvane::linux_backend
