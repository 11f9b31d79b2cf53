// Input and clipboard on a real X desktop: the events the helper posts reach real X clients
// (xev, a GTK text entry), and the clipboard it serves is read by other clients.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11EventPoster.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

// The standard output of a launched client, read line by line as it comes.
class ClientOutput {
 public:
  ClientOutput() {
    if (pipe(fds_) != 0) std::abort();
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~ClientOutput() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  ClientOutput(const ClientOutput&) = delete;
  ClientOutput& operator=(const ClientOutput&) = delete;

  // The write end for the client; ours is closed once the client has it.
  int writeEnd() const { return fds_[1]; }
  void launched() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  // Reads until `done` holds for everything read so far, or the time-out passes.
  bool waitFor(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(text_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{fds_[0], POLLIN, 0};
      if (poll(&fd, 1, int(std::min<int64_t>(left.count(), 50))) > 0) {
        char buf[4096];
        ssize_t n = read(fds_[0], buf, sizeof buf);
        if (n > 0) text_.append(buf, size_t(n));
      }
    }
    return true;
  }
  bool waitForText(const std::string& needle, std::chrono::milliseconds timeout = 5s) {
    return waitFor([&](const std::string& all) { return all.find(needle) != std::string::npos; }, timeout);
  }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  int fds_[2];
  std::string text_;
};

// xev's report as one short line per event: "ButtonPress 1", "KeyPress a state 0x4".
std::vector<std::string> xevEvents(const std::string& out) {
  std::vector<std::string> events;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("ButtonPress event", 0) == 0 || line.rfind("ButtonRelease event", 0) == 0 ||
        line.rfind("KeyPress event", 0) == 0 || line.rfind("KeyRelease event", 0) == 0) {
      events.push_back(line.substr(0, line.find(' ')));
    } else if (!events.empty()) {
      auto state = line.find("state 0x");
      if (state == std::string::npos) continue;
      std::string stateWord = line.substr(state, line.find(',', state) - state);
      if (auto b = line.find("button "); b != std::string::npos) {
        events.back() += " " + line.substr(b + 7, line.find(',', b) - b - 7);
      } else if (auto k = line.find("keysym 0x"); k != std::string::npos) {
        auto name = line.find(", ", k) + 2;
        events.back() += " " + line.substr(name, line.find(')', name) - name);
      }
      events.back() += " " + stateWord;
    }
  }
  return events;
}

size_t countPrefix(const std::vector<std::string>& events, const std::string& prefix) {
  size_t n = 0;
  for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
  return n;
}

class InputDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = &VirtualDesktop::shared();
    helper_ = new HelperProcess({"serve"}, desktop_->environment());
  }
  static void TearDownTestSuite() {
    delete helper_;
    helper_ = nullptr;
  }

  static Json call(const std::string& method, const Json& params = Json::object()) {
    Json answer = helper_->call(method, params);
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return answer.value("result", Json());
  }

  // Starts xev over the middle of the screen and waits until its window is up and holds the
  // keyboard (the window manager gives a new window the focus).
  ChildGuard startXev(ClientOutput& out) {
    ChildGuard xev = desktop_->launch(
        {"stdbuf", "-oL", "xev", "-geometry", "600x400+100+100", "-event", "structure", "-event", "button",
         "-event", "keyboard", "-event", "focus"},
        out.writeEnd());
    out.launched();
    EXPECT_TRUE(out.waitForText("MapNotify", 20s)) << out.text();
    EXPECT_TRUE(out.waitForText("FocusIn", 20s)) << out.text();
    out.clear();
    return xev;
  }

  static VirtualDesktop* desktop_;
  static HelperProcess* helper_;
};

VirtualDesktop* InputDesktopTest::desktop_ = nullptr;
HelperProcess* InputDesktopTest::helper_ = nullptr;

TEST_F(InputDesktopTest, PointerGoesWhereMoveSentIt) {
  call("mouse.move", {{"x", 123}, {"y", 456}, {"smooth", false}});
  EXPECT_EQ(desktop_->run({"xdotool", "getmouselocation", "--shell"}).substr(0, 12), "X=123\nY=456\n");
  EXPECT_EQ(call("mouse.getPosition"), Json::parse(R"({"x": 123, "y": 456})"));
  // Eased, with a short explicit duration.
  call("mouse.move", {{"x", 900}, {"y", 700}, {"durationMs", 50}});
  EXPECT_EQ(call("mouse.getPosition"), Json::parse(R"({"x": 900, "y": 700})"));
  // Far off the desktop: the pointer stops at its edge, nothing overflows.
  call("mouse.move", {{"x", 1e19}, {"y", -1e19}, {"smooth", false}});
  EXPECT_EQ(call("mouse.getPosition"), Json::parse(R"({"x": 1919, "y": 0})"));
}

TEST_F(InputDesktopTest, ClicksAndScrollsReachAnXClient) {
  ClientOutput out;
  ChildGuard xev = startXev(out);
  call("mouse.move", {{"x", 400}, {"y", 300}, {"smooth", false}});

  call("mouse.click");
  call("mouse.click", {{"action", "doubleclick"}});
  call("mouse.click", {{"button", "right"}});
  call("mouse.scroll", {{"delta", -2}});
  call("mouse.scroll", {{"delta", 3}, {"x", 420}, {"y", 310}});

  // xev writes an event over several lines: the last release counts once its button is written.
  auto complete = [](const std::string& all) {
    auto events = xevEvents(all);
    const std::string done = "ButtonRelease ";
    return countPrefix(events, done) >= 9 && events.back().size() > done.size() &&
           std::isdigit(static_cast<unsigned char>(events.back()[done.size()]));
  };
  ASSERT_TRUE(out.waitFor(complete)) << out.text();
  std::vector<std::string> buttons;
  for (const auto& e : xevEvents(out.text())) {
    if (e.rfind("Button", 0) == 0) buttons.push_back(e.substr(0, e.find(" state")));
  }
  const std::vector<std::string> expected = {
      "ButtonPress 1", "ButtonRelease 1",                                        // click
      "ButtonPress 1", "ButtonRelease 1", "ButtonPress 1", "ButtonRelease 1",  // double click
      "ButtonPress 3", "ButtonRelease 3",                                        // right click
      "ButtonPress 5", "ButtonRelease 5", "ButtonPress 5", "ButtonRelease 5",  // two lines down
      "ButtonPress 4", "ButtonRelease 4", "ButtonPress 4", "ButtonRelease 4", "ButtonPress 4", "ButtonRelease 4",
  };
  EXPECT_EQ(buttons, expected);
}

TEST_F(InputDesktopTest, CommandChordArrivesAsControl) {
  ClientOutput out;
  ChildGuard xev = startXev(out);
  call("mouse.move", {{"x", 400}, {"y", 300}, {"smooth", false}});
  call("keyboard.hotkey", {{"keys", "Command+A"}});
  auto pressed = [](const std::string& all) {
    for (const auto& e : xevEvents(all))
      if (e.rfind("KeyRelease a", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(out.waitFor(pressed)) << out.text();
  bool sawControlA = false;
  for (const auto& e : xevEvents(out.text())) {
    if (e.rfind("KeyPress a ", 0) != 0) continue;
    unsigned long state = std::stoul(e.substr(e.find("0x")), nullptr, 16);
    sawControlA = (state & 0x4) != 0;  // ControlMask
  }
  EXPECT_TRUE(sawControlA) << out.text();
}

TEST_F(InputDesktopTest, KeysAndAnyCharacterArriveInATextEntry) {
  ClientOutput out;
  ChildGuard entry = desktop_->launch({MIRVANE_FIXTURES_BIN_DIR "/text_entry_fixture"}, out.writeEnd());
  out.launched();
  ASSERT_TRUE(out.waitForText("READY", 20s)) << out.text();  // the entry's window holds the keyboard

  EXPECT_EQ(call("keyboard.press", {{"key", "a"}}), Json::parse(R"({"ok": true, "posted": true, "key": "a"})"));
  call("keyboard.press", {{"key", "A"}});
  ASSERT_TRUE(out.waitForText("TEXT aA\n")) << out.text();

  // The path keystroke typing takes: key events carrying characters no key of the layout has.
  setenv("DISPLAY", desktop_->display().c_str(), 1);
  {
    linux_backend::X11Connection x11;
    linux_backend::EwmhReader ewmh(x11);
    linux_backend::RootSpace rootSpace(ewmh);
    linux_backend::X11EventPoster poster(x11, rootSpace);
    for (const char* character : {"é", "한"}) {
      KeyEvent event{EventSourceState::hidSystem, 0, true, 0, character};
      EXPECT_EQ(poster.postKey(event, EventTarget::hidTap()), PostOutcome::posted);
      event.down = false;
      EXPECT_EQ(poster.postKey(event, EventTarget::hidTap()), PostOutcome::posted);
    }
    ASSERT_TRUE(out.waitForText("TEXT aAé한\n")) << out.text();
  }

  // Pasting through the clipboard the helper serves.
  call("keyboard.paste", {{"text", " ✓ ü"}});
  ASSERT_TRUE(out.waitForText("TEXT aAé한 ✓ ü\n")) << out.text();
}

TEST_F(InputDesktopTest, ClipboardRoundTripsUnicodeAndOtherClientsReadIt) {
  const std::string text = "Grüße, 世界 — 한글 ✓\nsecond line";
  EXPECT_EQ(call("clipboard.setText", {{"text", text}}), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(call("clipboard.getText"), (Json{{"text", text}}));
  EXPECT_EQ(desktop_->run({"xclip", "-o", "-selection", "clipboard"}), text);

  // Another client takes the clipboard: the helper reads that client's text.
  ChildGuard other = desktop_->launch(
      {"sh", "-c", "printf 'from xclip ✓' | xclip -quiet -loops 1 -selection clipboard -i"});
  bool taken = false;
  for (int i = 0; i < 100 && !taken; ++i) {
    taken = call("clipboard.getText") == Json{{"text", "from xclip ✓"}};
    if (!taken) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(taken);

  // An empty string is still text.
  call("clipboard.setText", {{"text", ""}});
  EXPECT_EQ(call("clipboard.getText"), Json::parse(R"({"text": ""})"));
}

// The pids of running clipboard keepers (zombies, which have no command line, are not counted).
std::vector<pid_t> clipboardKeepers() {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string program;
    if (cmdline && std::getline(cmdline, program, '\0') && program == "mirvane-clipboard-keeper")
      pids.push_back(std::stoi(entry.path().filename()));
  }
  return pids;
}

// Waits until `count` keepers run (an earlier test's keeper leaves when a later one takes over).
std::vector<pid_t> awaitKeepers(size_t count) {
  auto keepers = clipboardKeepers();
  for (int i = 0; i < 100 && keepers.size() != count; ++i, std::this_thread::sleep_for(50ms)) keepers = clipboardKeepers();
  return keepers;
}

// What each open descriptor of `pid` refers to ("pipe:[1234]", "/dev/null", ...).
std::vector<std::string> openFiles(pid_t pid) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    files.push_back(std::filesystem::read_symlink(fd.path(), error).string());
  return files;
}

// Text the helper put on the clipboard stays there after the helper ends, served by a keeper that
// holds none of the helper's streams and leaves once another client takes the clipboard.
TEST_F(InputDesktopTest, ClipboardTextOutlivesTheHelper) {
  const std::string text = "kept after the helper — 한글 ✓";
  std::vector<std::string> helperStreams;
  {
    HelperProcess helper({"serve"}, desktop_->environment());
    EXPECT_EQ(helper.call("clipboard.setText", {{"text", text}})["result"], Json::parse(R"({"ok": true})"));
    const auto procFd = "/proc/" + std::to_string(helper.pid()) + "/fd/";
    for (int fd : {0, 1, 2}) helperStreams.push_back(std::filesystem::read_symlink(procFd + std::to_string(fd)));
    helper.closeInput();
    EXPECT_EQ(helper.waitExit(5s), 0);
  }
  EXPECT_EQ(desktop_->run({"xclip", "-o", "-selection", "clipboard"}), text);
  const auto keepers = awaitKeepers(1);
  ASSERT_EQ(keepers.size(), 1u);
  for (const auto& file : openFiles(keepers[0]))
    EXPECT_EQ(std::count(helperStreams.begin(), helperStreams.end(), file), 0) << file << " is one of the helper's streams";

  ChildGuard other = desktop_->launch(
      {"sh", "-c", "printf 'taken over' | xclip -quiet -loops 1 -selection clipboard -i"});
  EXPECT_TRUE(awaitKeepers(0).empty()) << "the keeper leaves once another client owns the clipboard";
  EXPECT_EQ(call("clipboard.getText"), (Json{{"text", "taken over"}}));
}

TEST_F(InputDesktopTest, CapsLockFollowsSync) {
  call("keyboard.syncCaps", {{"enabled", true}});
  EXPECT_EQ(call("keyboard.getState"), Json::parse(R"({"capsLock": true, "secureInput": false})"));
  call("keyboard.syncCaps", {{"enabled", true}});  // already on: no press
  EXPECT_EQ(call("keyboard.getState")["capsLock"], true);
  call("keyboard.syncCaps");
  EXPECT_EQ(call("keyboard.getState")["capsLock"], false);
}

}  // namespace
}  // namespace mirvane::e2e
