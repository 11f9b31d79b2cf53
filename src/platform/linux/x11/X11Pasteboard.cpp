#include "platform/linux/x11/X11Pasteboard.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <future>
#include <vector>

#include "platform/PlatformFault.h"
#include "platform/linux/ClipboardHandOver.h"

namespace mirvane::linux_backend {
namespace {

// How long a read waits for another owner to hand over its text, or its next chunk.
constexpr int64_t kChunkTimeoutMs = 1000;
// How long a whole read may take, however willingly the owner sends chunks.
constexpr int64_t kReadTimeoutMs = 5000;
// The keeper gets what an X client needs to reach the display.
constexpr const char* kKeeperEnvironment[] = {"DISPLAY", "XAUTHORITY"};
constexpr ClipboardKeeper kKeeper{"mirvane-clipboard-keeper", kKeeperEnvironment};

}  // namespace

X11Pasteboard::~X11Pasteboard() {
  if (!running_) return;
  bool alive;
  {
    std::lock_guard lock(mutex_);
    alive = !ended_;
  }
  // The offer is read once the selection thread has ended: until then it may still change it
  // (another client taking the clipboard).
  stop();
  const bool handOver = alive && offer_.owned && offer_.text && !offer_.text->empty();
  if (handOver) handClipboardToKeeper(kKeeper, *offer_.text);
  if (!connectionFailed(display_, lost_)) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

bool X11Pasteboard::start() {
  if (running_) {
    {
      std::lock_guard lock(mutex_);
      if (!ended_) return true;
    }
    // The last thread's server went away: a new connection gets a new thread.
    stop();
    XCloseDisplay(display_);
    display_ = nullptr;
    running_ = false;
  }
  // The shared connection says whether a display is there (and counts this request as using it).
  if (!x11_.display()) return false;
  display_ = openDisplay(lost_);
  if (!display_) return false;
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return false;
  }
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  offer_ = ClipboardOffer{};
  offer_.display = display_;
  offer_.atoms = ClipboardAtoms::intern(display_);
  property_ = XInternAtom(display_, "MIRVANE_CLIPBOARD", False);
  XFlush(display_);
  stopping_ = ended_ = false;
  thread_ = std::thread([this] { serve(); });
  running_ = true;
  return true;
}

void X11Pasteboard::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  thread_.join();
  close(wakeFd_);
  wakeFd_ = -1;
}

X11Pasteboard::Reply X11Pasteboard::run(Command::Kind kind, std::optional<std::string> text) {
  if (!start()) return checked(Reply{Reply::Outcome::noDisplay, std::nullopt});
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> reply = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    if (ended_) return checked(Reply{Reply::Outcome::lost, std::nullopt});
    commands_.push_back(Command{kind, std::move(text), [promise](Reply r) { promise->set_value(std::move(r)); }});
  }
  uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
  return checked(reply.get());
}

X11Pasteboard::Reply X11Pasteboard::checked(Reply reply) {
  switch (reply.status) {
    case Reply::Outcome::noDisplay: throw PlatformFault(PlatformFault::Kind::noDisplay);
    case Reply::Outcome::lost: throw PlatformFault(PlatformFault::Kind::displayLost);
    case Reply::Outcome::silent: throw PlatformFault(PlatformFault::Kind::clipboardOwnerSilent);
    case Reply::Outcome::tooLarge: throw PlatformFault(PlatformFault::Kind::clipboardTooLarge);
    case Reply::Outcome::failed: throw PlatformFault(PlatformFault::Kind::clipboardFailed);
    case Reply::Outcome::done:
    case Reply::Outcome::refused: break;
  }
  return reply;
}

void X11Pasteboard::clearContents() { run(Command::Kind::own, std::nullopt); }

bool X11Pasteboard::setString(std::string text) {
  return run(Command::Kind::own, std::move(text)).status == Reply::Outcome::done;
}

std::optional<std::string> X11Pasteboard::string() { return run(Command::Kind::read, std::nullopt).text; }

// ---- the selection thread ----------------------------------------------------------------------

void X11Pasteboard::serve() {
  try {
    serveUntilLost();
  } catch (...) {
    // Nothing leaves this thread: what is waiting below is told the clipboard is gone.
  }
  std::deque<Command> left;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    left.swap(commands_);
  }
  if (pendingRead_) finishRead(Reply::Outcome::lost);
  for (auto& command : left) command.done(Reply{Reply::Outcome::lost, std::nullopt});
}

void X11Pasteboard::serveUntilLost() {
  const int xfd = ConnectionNumber(display_);
  for (;;) {
    std::deque<Command> work;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      work.swap(commands_);
    }
    for (auto& command : work) {
      try {
        handleCommand(command);
      } catch (const std::bad_alloc&) {
        command.done(Reply{Reply::Outcome::tooLarge, std::nullopt});  // out of memory for the text
      } catch (...) {
        command.done(Reply{Reply::Outcome::failed, std::nullopt});
      }
    }
    while (!connectionFailed(display_, lost_) && XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      try {
        handleEvent(event);
      } catch (const std::bad_alloc&) {
        if (pendingRead_) finishRead(Reply::Outcome::tooLarge);  // out of memory for what came so far
      } catch (...) {
        if (pendingRead_) finishRead(Reply::Outcome::failed);
      }
    }
    if (connectionFailed(display_, lost_)) return;
    const int64_t now = steadyMs();
    if (pendingRead_ && now >= readDeadlineMs_) finishRead(Reply::Outcome::silent);
    if (pendingRead_ && now >= chunkDeadlineMs_) finishRead(Reply::Outcome::silent);

    int timeout = offer_.expireTransfers();
    if (pendingRead_) {
      const int64_t readWait = std::max<int64_t>(0, std::min(readDeadlineMs_, chunkDeadlineMs_) - now);
      timeout = timeout < 0 ? int(readWait) : std::min(timeout, int(readWait));
    }
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    poll(fds, 2, timeout);
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return;
  }
}

void X11Pasteboard::handleCommand(Command& command) {
  if (command.kind == Command::Kind::own) {
    Time time = serverTime(display_, window_, offer_.atoms.timestamp);
    XSetSelectionOwner(display_, offer_.atoms.clipboard, window_, time);
    offer_.owned = XGetSelectionOwner(display_, offer_.atoms.clipboard) == window_;
    if (offer_.owned) {
      offer_.ownedSince = time;
      offer_.text = std::move(command.text);
    }
    if (connectionFailed(display_, lost_)) {
      command.done(Reply{Reply::Outcome::lost, std::nullopt});
      return;
    }
    command.done(Reply{offer_.owned ? Reply::Outcome::done : Reply::Outcome::refused, std::nullopt});
    return;
  }
  if (offer_.owned) {
    command.done(Reply{Reply::Outcome::done, offer_.text});
    return;
  }
  if (pendingRead_) {  // reads come one at a time from the request thread; never two at once
    command.done(Reply{Reply::Outcome::silent, std::nullopt});
    return;
  }
  if (XGetSelectionOwner(display_, offer_.atoms.clipboard) == None) {
    command.done(Reply{connectionFailed(display_, lost_) ? Reply::Outcome::lost : Reply::Outcome::done, std::nullopt});
    return;
  }
  pendingRead_ = command.done;
  incremental_ = false;
  incoming_.clear();
  const int64_t now = steadyMs();
  chunkDeadlineMs_ = now + kChunkTimeoutMs;
  readDeadlineMs_ = now + kReadTimeoutMs;
  // Each read gets a window of its own: an owner still sending chunks of an earlier, abandoned
  // read then writes to a window that is gone, never into this read.
  readWindow_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display_, readWindow_, PropertyChangeMask);
  XConvertSelection(display_, offer_.atoms.clipboard, offer_.atoms.utf8, property_, readWindow_, CurrentTime);
  XFlush(display_);
}

void X11Pasteboard::finishRead(Reply::Outcome status, std::optional<std::string> text) {
  auto done = std::move(pendingRead_);
  pendingRead_ = nullptr;
  XDestroyWindow(display_, readWindow_);
  XFlush(display_);
  readWindow_ = 0;
  incremental_ = false;
  std::string().swap(incoming_);
  if (done) done(Reply{status, std::move(text)});
}

void X11Pasteboard::readProperty() {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  // Read the whole property in one go, but never more than a read takes (lengths in 32-bit units).
  const long maxUnits = long(kMaxTextBytes / 4 + 1);
  if (XGetWindowProperty(display_, readWindow_, property_, 0, maxUnits, True, AnyPropertyType, &type, &format, &items,
                         &remaining, &data) != Success) {
    finishRead(connectionFailed(display_, lost_) ? Reply::Outcome::lost : Reply::Outcome::done);
    return;
  }
  std::string chunk;
  if (data && format == 8) chunk.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  if (remaining > 0) {
    finishRead(Reply::Outcome::tooLarge);
    return;
  }

  if (type == offer_.atoms.incr) {
    // A large text comes in chunks: deleting the property (done above) asks for the first one.
    incremental_ = true;
    chunkDeadlineMs_ = steadyMs() + kChunkTimeoutMs;
    XFlush(display_);
    return;
  }
  if (incremental_) {
    if (chunk.empty()) {
      finishRead(Reply::Outcome::done, std::move(incoming_));
    } else if (incoming_.size() + chunk.size() > kMaxTextBytes) {
      finishRead(Reply::Outcome::tooLarge);
    } else {
      incoming_ += chunk;
      chunkDeadlineMs_ = steadyMs() + kChunkTimeoutMs;
      XFlush(display_);
    }
    return;
  }
  const ClipboardAtoms& atoms = offer_.atoms;
  if (type == atoms.utf8 || type == XA_STRING || type == atoms.text || type == atoms.plainUtf8) {
    finishRead(Reply::Outcome::done, std::move(chunk));
  } else {
    finishRead(Reply::Outcome::done);
  }
}

void X11Pasteboard::handleEvent(XEvent& event) {
  if (offer_.takeEvent(event)) return;
  switch (event.type) {
    case SelectionRequest:
      offer_.answer(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == offer_.atoms.clipboard) {
        offer_.owned = false;
        offer_.text.reset();
      }
      break;
    case SelectionNotify:
      if (pendingRead_ && !incremental_ && event.xselection.requestor == readWindow_) {
        if (event.xselection.property == None) {
          finishRead(Reply::Outcome::done);  // the owner has no text (an image only, say)
        } else {
          readProperty();
        }
      }
      break;
    case PropertyNotify:
      if (pendingRead_ && incremental_ && event.xproperty.window == readWindow_ && event.xproperty.atom == property_ &&
          event.xproperty.state == PropertyNewValue) {
        readProperty();
      }
      break;
    default:
      break;
  }
}

}  // namespace mirvane::linux_backend
