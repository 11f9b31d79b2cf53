#pragma once
// The clipboard on X11: the CLIPBOARD selection, as UTF-8 text.
//
// While the helper owns the selection, a small thread with its own X connection answers other
// clients' requests for it; the thread also carries out our own reads of another owner's text,
// bounded in size and in time. The thread starts on first use, starts again on a new connection
// after the server went away, and stops with this object. Nothing it meets leaves the thread:
// a failure ends the one read it belongs to.
//
// X selections live only as long as their owner, but text put on a clipboard is expected to stay
// after the program that put it there ends (and "paste" typing puts the user's own text back).
// So a helper that still owns text when it ends hands it to a keeper: a process of its own that
// serves the text until another client takes the clipboard, or the display closes.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Pasteboard.h"
#include "platform/linux/x11/ClipboardOffer.h"
#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

class X11Pasteboard final : public Pasteboard {
 public:
  explicit X11Pasteboard(X11Connection& x11) : x11_(x11) {}
  ~X11Pasteboard() override;
  X11Pasteboard(const X11Pasteboard&) = delete;
  X11Pasteboard& operator=(const X11Pasteboard&) = delete;

  void clearContents() override;
  bool setString(std::string text) override;
  std::optional<std::string> string() override;

 private:
  struct Reply {
    enum class Outcome { done, refused, noDisplay, lost, silent, tooLarge, failed } status = Outcome::noDisplay;
    std::optional<std::string> text;
  };
  // Work for the selection thread; `done` is called on that thread with the outcome.
  struct Command {
    enum class Kind { own, read } kind;
    std::optional<std::string> text;  // own: what to serve (nothing: own the selection empty)
    std::function<void(Reply)> done;
  };

  bool start();
  void stop();
  Reply run(Command::Kind kind, std::optional<std::string> text);
  static Reply checked(Reply reply);
  void serve();
  void serveUntilLost();
  void handleCommand(Command& command);
  void handleEvent(XEvent& event);
  void finishRead(Reply::Outcome status, std::optional<std::string> text = std::nullopt);
  void readProperty();

  X11Connection& x11_;
  bool running_ = false;

  // Shared between the request thread and the selection thread.
  std::mutex mutex_;
  std::deque<Command> commands_;
  int wakeFd_ = -1;
  bool stopping_ = false;
  bool ended_ = false;  // the thread has ended (its connection was lost): commands are no longer taken
  std::thread thread_;

  // The selection thread's own.
  Display* display_ = nullptr;
  std::atomic<bool> lost_{false};
  Window window_ = 0;
  Atom property_ = 0;
  ClipboardOffer offer_;
  // The read in progress: its reply, deadlines and (for incremental transfers) what came so far.
  std::function<void(Reply)> pendingRead_;
  Window readWindow_ = 0;
  int64_t chunkDeadlineMs_ = 0;
  int64_t readDeadlineMs_ = 0;
  bool incremental_ = false;
  std::string incoming_;
};

}  // namespace mirvane::linux_backend
