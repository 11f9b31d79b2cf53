#include "platform/linux/x11/X11Pasteboard.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace mirvane::linux_backend {
namespace {

// How long a read waits for another owner to hand over its text (each chunk of an incremental
// transfer restarts the wait).
constexpr int64_t kReadTimeoutMs = 1000;
// How long an ending helper waits for its keeper to own the clipboard.
constexpr int kKeeperStartMs = 2000;
// The keeper's program, installed beside the helper's.
constexpr char kKeeperProgram[] = "mirvane-clipboard-keeper";

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
  if (offer_.owned && offer_.text && !offer_.text->empty()) handOverToKeeper(*offer_.text);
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
    offer_.display = display_;
    offer_.atoms = ClipboardAtoms::intern(display_);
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

void X11Pasteboard::handOverToKeeper(const std::string& text) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / kKeeperProgram;
  if (error || access(program.c_str(), X_OK) != 0) return;  // then the text goes with the helper
  int input[2], ready[2];
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  // The keeper reads the text from its standard input and reports on its standard output once it
  // owns the clipboard; it holds none of the helper's streams, and a session of its own keeps
  // signals meant for the helper's process group from reaching it.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&files, ready[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(kKeeperProgram), nullptr};
  pid_t keeper = 0;
  const bool spawned = posix_spawn(&keeper, program.c_str(), &files, &attributes, argv, environ) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  close(input[0]);
  close(ready[1]);
  if (spawned) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(input[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  close(input[1]);
  if (spawned) {
    // The keeper owns the clipboard (or gave up) before our window goes with its ownership.
    pollfd fd{ready[0], POLLIN, 0};
    poll(&fd, 1, kKeeperStartMs);
  }
  close(ready[0]);
}

void X11Pasteboard::handleCommand(Command& command) {
  if (command.kind == Command::Kind::own) {
    Time time = serverTime(display_, window_, offer_.atoms.timestamp);
    XSetSelectionOwner(display_, offer_.atoms.clipboard, window_, time);
    offer_.owned = XGetSelectionOwner(display_, offer_.atoms.clipboard) == window_;
    if (offer_.owned) {
      offer_.ownedSince = time;
      offer_.text = command.text;
    }
    command.done(Reply{offer_.owned, std::nullopt});
    return;
  }
  if (offer_.owned) {
    command.done(Reply{true, offer_.text});
    return;
  }
  if (pendingRead_) {  // reads come one at a time from the request thread; never two at once
    command.done(Reply{});
    return;
  }
  if (XGetSelectionOwner(display_, offer_.atoms.clipboard) == None) {
    command.done(Reply{true, std::nullopt});
    return;
  }
  pendingRead_ = command.done;
  incremental_ = false;
  incoming_.clear();
  readDeadlineMs_ = nowMs() + kReadTimeoutMs;
  XDeleteProperty(display_, window_, property_);
  XConvertSelection(display_, offer_.atoms.clipboard, offer_.atoms.utf8, property_, window_, CurrentTime);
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
  const ClipboardAtoms& atoms = offer_.atoms;
  if (type == atoms.utf8 || type == XA_STRING || type == atoms.text || type == atoms.plainUtf8) {
    finishRead(std::move(chunk));
  } else {
    finishRead(std::nullopt);
  }
}

void X11Pasteboard::handleEvent(XEvent& event) {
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

}  // namespace mirvane::linux_backend
