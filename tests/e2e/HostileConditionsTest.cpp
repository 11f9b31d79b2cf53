// The helper among hostile neighbours and failing surroundings, as a table of cases: each one
// checks the answer the agent gets and what really happened around it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"
#include "support/SmallDisk.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kNoDisplay =
    "No display is available: the X server named by DISPLAY is not running or refuses the helper. "
    "Start the desktop session (or give the helper its DISPLAY), then retry.";
const std::string kDisplayLost =
    "The connection to the display was lost during this request, so its outcome is unknown. "
    "Retry once the desktop is back.";


std::string errorMessage(const Json& answer) { return answer.contains("error") ? answer["error"].value("message", "") : ""; }

// Entries of /proc/<pid>/<file> separated by NUL bytes (environ, cmdline).
std::vector<std::string> procList(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string entry; std::getline(in, entry, '\0');) out.push_back(entry);
  return out;
}

std::string procField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    return value.erase(0, value.find_first_not_of(" \t"));
  }
  return "";
}

// Processes named `names` whose environment holds `display` as DISPLAY.
std::set<pid_t> processesOn(const std::set<std::string>& names, const std::string& display) {
  std::set<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    std::ifstream comm(entry.path() / "comm");
    std::string program;
    if (!std::getline(comm, program) || !names.count(program)) continue;
    for (const auto& e : procList(pid, "environ"))
      if (e == "DISPLAY=" + display) found.insert(pid);
  }
  return found;
}

// Children of `parent` that have exited and not been reaped.
int zombieChildren(pid_t parent) {
  int zombies = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && ppid == parent && state == 'Z') ++zombies;
  }
  return zombies;
}

// The clipboard keeper serving `display` (other desktops may have theirs), or -1.
pid_t keeperPid(const std::string& display) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string program;
    if (!std::getline(in, program, '\0') || program != "mirvane-clipboard-keeper") continue;
    const pid_t pid = std::stoi(entry.path().filename());
    for (const auto& e : procList(pid, "environ"))
      if (e == "DISPLAY=" + display) return pid;
  }
  return -1;
}

// The standard signals (1 to 31) set in a mask of /proc/<pid>/status; the C library's own
// real-time signals above them are its business.
uint64_t standardSignals(const std::string& hexMask) { return std::stoull(hexMask, nullptr, 16) & 0x7fffffffu; }

// The standard output of a client, read until it printed `word`.
bool clientSaid(int fd, const std::string& word) {
  std::string seen;
  return eventually([&] {
    pollfd p{fd, POLLIN, 0};
    char buf[256];
    if (poll(&p, 1, 50) > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) seen.append(buf, size_t(n));
    }
    return seen.find(word) != std::string::npos;
  });
}

// An owner of the clipboard that never finishes handing its text over.
ChildGuard hostileOwner(const VirtualDesktop& desktop, const std::string& mode) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  ChildGuard owner = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/hostile_clipboard_owner", mode}, fds[1]);
  close(fds[1]);
  EXPECT_TRUE(clientSaid(fds[0], "owned"));
  close(fds[0]);
  return owner;
}

// Starts an X server whose display is `display` (empty: a free one) and waits until it listens.
// Starts Xvfb on the display named, or on a number of its own choice when none is named. A
// server that cannot take the number named leaves `display` empty.
ChildGuard startXServer(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                                   "-nolisten", "tcp", "+extension", "XTEST"};
  if (!display.empty()) argv.insert(argv.begin() + 1, display);
  ChildGuard server = ChildGuard::start(argv, {}, -1, fds[1]);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  display = number.empty() ? "" : ":" + number;
  return server;
}

// A server on a number far above those servers pick for themselves (the lowest free one), so that
// once it is killed, no desktop started meanwhile by a test running alongside takes its number
// before it is started there again.
ChildGuard startXServerOnAFarNumber(std::string& display) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    display = ":" + std::to_string(500 + (getpid() + attempt * 37) % 4000);
    ChildGuard server = startXServer(display);
    if (!display.empty()) return server;
  }
  ADD_FAILURE() << "no free display number";
  return startXServer(display);
}

// Runs an X client on `display` to completion and returns what it printed.
std::string runOn(const std::string& display, const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  ChildGuard child = ChildGuard::start(argv, {{"DISPLAY", display}}, fds[1]);
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  return out;
}

struct Case {
  const char* name;
  std::function<void()> run;
};
// Test listings name a case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Another client owns the clipboard and sends chunks for ever: the read stops at its bound, the
// helper's memory stays small, and it goes on serving.
void endlessClipboardOwner() {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  ChildGuard owner = hostileOwner(desktop, "endless");
  HelperProcess helper({"serve"}, desktop.environment());
  Json answer = helper.call("clipboard.getText", Json::object(), 60s);
  EXPECT_EQ(answer["error"]["code"], 1003) << answer.dump();
  EXPECT_EQ(errorMessage(answer), "The clipboard holds more text than the helper reads (16 MB). Copy a smaller part.");
  EXPECT_LT(helper.residentKb(), 150 * 1024) << "the transfer is bounded";
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
  EXPECT_TRUE(owner.running());
}

// An owner that sends a few bytes every now and then, each in good time: the read as a whole
// is bounded, and the request is answered.
void slowClipboardOwner() {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  ChildGuard owner = hostileOwner(desktop, "slow");
  HelperProcess helper({"serve"}, desktop.environment());
  auto started = std::chrono::steady_clock::now();
  Json answer = helper.call("clipboard.getText", Json::object(), 60s);
  EXPECT_EQ(errorMessage(answer),
            "The application that owns the clipboard did not hand its text over in time. Copy the text again, or "
            "retry later.")
      << answer.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
}

// Text far above what one X request carries is served incrementally: another client pastes it whole.
void largeTextPastedByAnotherClient() {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  std::string text;
  for (int i = 0; text.size() < 1'200'000; ++i) text += "line " + std::to_string(i) + " — 한글 ✓\n";
  HelperProcess helper({"serve"}, desktop.environment());
  EXPECT_EQ(helper.call("clipboard.setText", {{"text", text}}, 60s)["result"], Json::parse(R"({"ok": true})"));
  const std::string pasted = desktop.run({"xclip", "-o", "-selection", "clipboard"});
  EXPECT_EQ(pasted.size(), text.size());
  EXPECT_TRUE(pasted == text) << "the pasted text differs";
  EXPECT_EQ(helper.call("clipboard.getText", Json::object(), 60s)["result"]["text"], text);
}

// SIGTERM or SIGHUP ends the helper as the end of its input does: the clipboard text is handed to
// the keeper, which starts in "/", with only the display's environment and default signals.
void stopSignalKeepsTheClipboard(int sig) {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  const std::string text = "kept through signal " + std::to_string(sig);
  auto env = desktop.environment();
  env["MIRVANE_TEST_MARKER"] = "helper only";
  HelperProcess helper({"serve"}, env);
  ASSERT_EQ(helper.call("clipboard.setText", {{"text", text}})["result"], Json::parse(R"({"ok": true})"));
  kill(helper.pid(), sig);
  EXPECT_EQ(helper.waitExit(20s), 0);
  EXPECT_EQ(desktop.run({"xclip", "-o", "-selection", "clipboard"}), text);
  pid_t keeper = -1;
  ASSERT_TRUE(eventually([&] { return (keeper = keeperPid(desktop.display())) > 0; }));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(keeper) + "/cwd"), "/");
  for (const auto& entry : procList(keeper, "environ"))
    EXPECT_TRUE(entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("XAUTHORITY=", 0) == 0) << entry;
  EXPECT_EQ(standardSignals(procField(keeper, "SigIgn")), 0u) << "no signal ignored";
  EXPECT_EQ(standardSignals(procField(keeper, "SigBlk")), 0u) << "no signal blocked";
}

// The X server dies while a request waits on it: that request gets a clear error, the helper
// lives on, and once a server is back on the display a later request reaches it.
void xServerKilledMidRequest() {
  std::string display;
  ChildGuard server = startXServerOnAFarNumber(display);
  HelperProcess helper({"serve"}, {{"DISPLAY", display}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
  ASSERT_EQ(helper.call("display.list")["result"]["displays"].size(), 1u);
  helper.writeRaw(R"({"jsonrpc":"2.0","id":"probe","method":"hover.probePoint","params":{"x":30,"y":40,"attempts":1,"waitMs":8000}})"
                  "\n");
  // The probe waits once the pointer is on its point.
  EXPECT_TRUE(eventually([&] { return runOn(display, {"xdotool", "getmouselocation"}).find("x:30 y:40") == 0; }));
  kill(server.pid(), SIGKILL);
  server.stop();
  auto line = helper.readLine(60s);
  ASSERT_TRUE(line) << "the request in flight is answered";
  Json answer = Json::parse(*line);
  EXPECT_EQ(answer["id"], "probe");
  EXPECT_EQ(answer["error"]["code"], 1003) << answer.dump();
  EXPECT_EQ(errorMessage(answer), kDisplayLost);
  // Without a server, a request says so instead of pretending.
  EXPECT_EQ(errorMessage(helper.call("window.list")), kNoDisplay);
  EXPECT_EQ(helper.waitExit(0ms), -1) << "the helper lives on";
  std::string again = display;
  server = startXServer(again);
  ASSERT_EQ(again, display) << "a server on the same number again";
  Json displays = helper.call("display.list");
  ASSERT_TRUE(displays.contains("result")) << displays.dump();
  EXPECT_EQ(displays["result"]["displays"].size(), 1u);
  EXPECT_EQ(helper.call("mouse.move", {{"x", 5}, {"y", 6}, {"smooth", false}})["result"]["ok"], true);
  EXPECT_EQ(runOn(display, {"xdotool", "getmouselocation"}).find("x:5 y:6"), 0u) << "the move reached the new server";
}

// The X server dies while the pointer moves (eased, and dragging), again and again: every request
// in flight is answered, the helper lives on, and each new server is driven.
void xServerKilledDuringPointerInput() {
  const Json requests[] = {
      {{"method", "mouse.move"}, {"params", {{"x", 700}, {"y", 500}, {"durationMs", 3000}}}},
      {{"method", "mouse.drag"}, {"params", {{"fromX", 10}, {"fromY", 10}, {"toX", 700}, {"toY", 500}, {"durationMs", 3000}}}},
  };
  std::string display;
  ChildGuard server = startXServerOnAFarNumber(display);
  HelperProcess helper({"serve"}, {{"DISPLAY", display}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(requests); ++i) {
      SCOPED_TRACE(requests[i]["method"].get<std::string>() + " in round " + std::to_string(round));
      Json placed = helper.call("mouse.move", {{"x", 1}, {"y", 1}, {"smooth", false}});
      ASSERT_EQ(placed["result"]["ok"], true) << placed.dump();
      Json request = requests[i];
      request["jsonrpc"] = "2.0";
      request["id"] = round * 10 + int(i);
      helper.writeRaw(request.dump() + "\n");
      // Killed at a different point of the request each time.
      std::this_thread::sleep_for(std::chrono::milliseconds(300 + 500 * ((round + i) % 3)));
      kill(server.pid(), SIGKILL);
      server.stop();
      auto line = helper.readLine(60s);
      ASSERT_TRUE(line) << "the request in flight is answered";
      Json answer = Json::parse(*line);
      EXPECT_EQ(answer["id"], request["id"]);
      EXPECT_EQ(errorMessage(answer), kDisplayLost) << answer.dump();
      ASSERT_EQ(helper.waitExit(0ms), -1) << "the helper lives on";
      std::string again = display;
      server = startXServer(again);
      ASSERT_EQ(again, display) << "a server on the same number again";
    }
  }
  EXPECT_EQ(helper.call("mouse.move", {{"x", 5}, {"y", 6}, {"smooth", false}})["result"]["ok"], true);
  EXPECT_EQ(runOn(display, {"xdotool", "getmouselocation"}).find("x:5 y:6"), 0u) << "the move reached the last server";
}

// Children of this process whose command name is `comm`.
std::set<pid_t> childrenNamed(const std::string& comm) {
  std::set<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(" + comm + ")") == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid && ppid == getpid()) found.insert(std::stoi(entry.path().filename()));
  }
  return found;
}

// The one child named `comm` that `start` added.
pid_t childStartedBy(const std::string& comm, const std::function<void()>& start) {
  const std::set<pid_t> before = childrenNamed(comm);
  start();
  std::set<pid_t> after = childrenNamed(comm);
  for (pid_t pid : before) after.erase(pid);
  return after.size() == 1 ? *after.begin() : -1;
}

// The X server of a desktop of its own dies while the helper types into a focused field: the
// request is answered, and the helper serves on without a display.
void xServerKilledWhileTyping() {
  std::optional<VirtualDesktop> made;
  const pid_t server = childStartedBy("Xvfb", [&] { made.emplace(); });
  ASSERT_GT(server, 0) << "the desktop's own server";
  VirtualDesktop& desktop = *made;
  ChildGuard app = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "Typing Target"});
  HelperProcess helper({"serve"}, desktop.environment());
  ASSERT_TRUE(eventually([&] {
    helper.call("ax.click", {{"pid", app.pid()}, {"automationId", "emptyField"}});
    return helper.call("keyboard.type", {{"text", "a"}, {"method", "keys"}})["result"]["matched"] == true;
  }, 60s)) << "typing reaches the field";
  helper.writeRaw(R"({"jsonrpc":"2.0","id":"typing","method":"keyboard.type","params":{"text":")" +
                  std::string(80, 'x') + R"(","delayMs":40,"method":"keys"}})" "\n");
  std::this_thread::sleep_for(800ms);
  kill(server, SIGKILL);
  auto line = helper.readLine(60s);
  ASSERT_TRUE(line) << "the request in flight is answered";
  Json answer = Json::parse(*line);
  EXPECT_EQ(answer["id"], "typing");
  EXPECT_EQ(errorMessage(answer), kDisplayLost) << answer.dump();
  EXPECT_EQ(errorMessage(helper.call("mouse.move", {{"x", 1}, {"y", 1}, {"smooth", false}})), kNoDisplay);
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
  EXPECT_EQ(helper.waitExit(0ms), -1) << "the helper lives on";
}

// The accessibility bus daemon ends and a new one starts: the helper that had joined the old bus
// answers for the applications on the new one (through a helper process it starts for them, since
// the accessibility library joins one bus per process), and counts itself trusted because it
// reads them.
void accessibilityBusRestarted() {
  std::optional<VirtualDesktop> made;
  const pid_t launcher = childStartedBy("at-spi-bus-laun", [&] { made.emplace(); });
  ASSERT_GT(launcher, 0) << "the desktop's own accessibility bus";
  VirtualDesktop& desktop = *made;
  ChildGuard before = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "Before"});
  HelperProcess helper({"serve"}, desktop.environment());
  const auto findSave = [](HelperProcess& h, pid_t pid) {
    return h.call("ax.find", {{"pid", pid}, {"name", "Save"}, {"matchMode", "exact"}});
  };
  ASSERT_TRUE(eventually([&] { return !findSave(helper, before.pid())["result"]["elements"].empty(); }));

  // The launcher and the bus daemon it started go; a new launcher takes the session's name.
  const auto killWithChildren = [](pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;) kill(child, SIGKILL);
    kill(pid, SIGKILL);
  };
  killWithChildren(launcher);
  char dir[] = "/tmp/mirvane-bus-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  auto env = desktop.environment();
  ChildGuard relaunched = ChildGuard::start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"},
                                            {{"DBUS_SESSION_BUS_ADDRESS", env["DBUS_SESSION_BUS_ADDRESS"]},
                                             {"XDG_RUNTIME_DIR", dir}});
  std::string address;
  ASSERT_TRUE(eventually([&] {
    const std::string reply = desktop.run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                           "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"});
    const size_t start = reply.find("unix:");
    if (start != std::string::npos) address = reply.substr(start, reply.find('\'', start) - start);
    return !address.empty() && address.find(dir) != std::string::npos;
  }));
  desktop.run({"xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address});
  ChildGuard after = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "After"});

  EXPECT_TRUE(eventually([&] { return !findSave(helper, after.pid())["result"]["elements"].empty(); }))
      << "the running helper sees the application started on the new bus";
  EXPECT_EQ(helper.call("permissions.status")["result"]["accessibilityTrusted"], true);
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
  killWithChildren(relaunched.pid());
  relaunched.stop();
  fs::remove_all(dir);
}

// With the disk full, a capture that was to replace a picture leaves it as it was, and neither it
// nor a default capture leaves a partial or empty file behind.
void captureOnAFullDisk() {
  testing::SmallDisk disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  VirtualDesktop& desktop = VirtualDesktop::shared();
  auto env = desktop.environment();
  env["TMPDIR"] = disk.path();
  HelperProcess helper({"serve"}, env);
  const std::string picture = disk.file("picture.png");
  const Json region = {{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}, {"outputPath", picture}};
  ASSERT_EQ(helper.call("capture.region", region)["result"]["imagePath"], picture);
  std::ifstream in(picture, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(before.size(), 8u);
  ASSERT_EQ(helper.call("capture.screen")["result"].contains("imagePath"), true) << "the capture folder is made";
  for (const auto& entry : fs::directory_iterator(disk.file("mirvane"))) fs::remove(entry.path());
  disk.fill();

  EXPECT_EQ(errorMessage(helper.call("capture.region", region)), "Unable to write PNG");
  std::ifstream again(picture, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), {}) == before) << "the old picture is intact";
  EXPECT_EQ(disk.names(), (std::vector<std::string>{"mirvane", "picture.png"})) << "no partial file beside it";
  Json failed = helper.call("capture.screen");
  EXPECT_EQ(failed["error"]["code"], 1003) << failed.dump();
  EXPECT_TRUE(fs::is_empty(disk.file("mirvane"))) << "a failed default capture leaves no file";
}

// Another local account (made for the test) can neither read nor replace what the helper wrote:
// default captures in the capture folder, and a picture in folders made for an outputPath, with
// the folder above them open to everyone and the helper started under a permissive umask.
void anotherUserCannotReachTheHelpersFiles() {
  const std::string other = "mirvane-neighbour";
  ASSERT_EQ(system(("id -u " + other + " >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin " +
                    other)
                       .c_str()),
            0)
      << "the test makes its second account (needs root)";
  char pattern[] = "/tmp/mirvane-shared-XXXXXX";
  const fs::path shared = mkdtemp(pattern);
  fs::permissions(shared, fs::perms::all);  // anyone may enter and write here
  auto env = VirtualDesktop::shared().environment();
  env["TMPDIR"] = shared.string();
  const mode_t umaskBefore = umask(0);
  HelperProcess helper({"serve"}, env);
  umask(umaskBefore);
  const std::string made = (shared / "made/for/it/picture.png").string();
  const Json region = {{"x", 0}, {"y", 0}, {"width", 40}, {"height", 30}};
  Json explicitCapture = region;
  explicitCapture["outputPath"] = made;
  ASSERT_EQ(helper.call("capture.region", explicitCapture)["result"]["imagePath"], made);
  const std::string byDefault = helper.call("capture.region", region)["result"]["imagePath"];
  ASSERT_FALSE(byDefault.empty());
  std::ofstream((shared / "theirs.png").string()) << "not a picture";
  fs::permissions(shared / "theirs.png", fs::perms::all);

  auto asOther = [&](const std::string& command) {
    return system(("runuser -u " + other + " -- /bin/sh -c '" + command + "' 2>/dev/null").c_str());
  };
  for (const std::string& file : {made, byDefault}) {
    SCOPED_TRACE(file);
    EXPECT_NE(asOther("cat " + file + " >/dev/null"), 0) << "read";
    EXPECT_NE(asOther("echo x > " + file), 0) << "overwritten";
    EXPECT_NE(asOther("mv " + (shared / "theirs.png").string() + " " + file), 0) << "replaced";
    EXPECT_NE(asOther("rm -f " + file + " && test ! -e " + file), 0) << "removed";
    EXPECT_NE(asOther("ls " + fs::path(file).parent_path().string() + " >/dev/null"), 0) << "listed";
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(in.get(), 0x89) << "still the helper's picture";
  }
  for (const char* folder : {"made", "made/for", "made/for/it"})
    EXPECT_EQ(fs::status(shared / folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  fs::remove_all(shared);
}

// With no display at all, what would act on one says there is none, and nothing else is started.
void noDisplayAtAll() {
  HelperProcess helper({"serve"}, {{"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
  const Json requests[] = {
      {{"method", "mouse.move"}, {"params", {{"x", 1}, {"y", 1}, {"smooth", false}}}},
      {{"method", "keyboard.press"}, {"params", {{"key", "a"}}}},
      {{"method", "capture.screen"}, {"params", Json::object()}},
      {{"method", "capture.region"}, {"params", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}},
      {{"method", "clipboard.setText"}, {"params", {{"text", "x"}}}},
      {{"method", "window.list"}, {"params", Json::object()}},
  };
  for (const auto& r : requests) {
    Json answer = helper.call(r["method"], r["params"]);
    EXPECT_EQ(errorMessage(answer), kNoDisplay) << answer.dump();
  }
  EXPECT_EQ(helper.call("hello")["result"]["name"], "MirvaneMacHelper");
  EXPECT_EQ(helper.call("permissions.status")["result"]["screenRecordingGranted"], false);
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(10s), 0);
}

// With no session bus, the permission status reads accessibility as not granted and starts no
// bus daemon of its own (one would outlive the helper).
void noSessionBus() {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  const std::set<std::string> daemons = {"dbus-daemon", "dbus-launch"};
  const auto before = processesOn(daemons, desktop.display());
  char pattern[] = "/tmp/mirvane-runtime-XXXXXX";
  const std::string runtime = mkdtemp(pattern);
  auto env = desktop.environment();
  env["DBUS_SESSION_BUS_ADDRESS"] = "";
  env["XDG_RUNTIME_DIR"] = runtime;
  {
    HelperProcess helper({"serve"}, env);
    Json status = helper.call("permissions.status", Json::object(), 60s)["result"];
    EXPECT_EQ(status["accessibilityTrusted"], false) << status.dump();
    EXPECT_EQ(status["screenRecordingGranted"], true);
    helper.closeInput();
    EXPECT_EQ(helper.waitExit(10s), 0);
  }
  EXPECT_EQ(processesOn(daemons, desktop.display()), before) << "no bus daemon was started";
  fs::remove_all(runtime);
}

// An application the helper launched and that ends is reaped at once, not at the next launch.
void launchedChildReapedWhenItExits() {
  char pattern[] = "/tmp/mirvane-apps-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "applications");
  std::ofstream(root / "applications/brief.desktop")
      << "[Desktop Entry]\nType=Application\nName=Brief Task\nExec=/bin/sh -c \"sleep 0.2\"\n";
  HelperProcess helper({"serve"}, {{"XDG_DATA_HOME", root.string()}, {"XDG_DATA_DIRS", root.string()}});
  Json launched = helper.call("app.launch", {{"query", "Brief Task"}})["result"];
  ASSERT_EQ(launched["launched"], true) << launched.dump();
  const pid_t child = launched["processId"].get<pid_t>();
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(child)); }))
      << "the child is reaped, not left a zombie";
  EXPECT_EQ(zombieChildren(helper.pid()), 0);
  fs::remove_all(root);
}

const Case kCases[] = {
    {"EndlessClipboardOwner", endlessClipboardOwner},
    {"SlowClipboardOwner", slowClipboardOwner},
    {"LargeTextPastedByAnotherClient", largeTextPastedByAnotherClient},
    {"SigtermKeepsTheClipboard", [] { stopSignalKeepsTheClipboard(SIGTERM); }},
    {"SighupKeepsTheClipboard", [] { stopSignalKeepsTheClipboard(SIGHUP); }},
    {"XServerKilledMidRequest", xServerKilledMidRequest},
    {"XServerKilledDuringPointerInput", xServerKilledDuringPointerInput},
    {"XServerKilledWhileTyping", xServerKilledWhileTyping},
    {"AccessibilityBusRestarted", accessibilityBusRestarted},
    {"CaptureOnAFullDisk", captureOnAFullDisk},
    {"AnotherUserCannotReachTheHelpersFiles", anotherUserCannotReachTheHelpersFiles},
    {"NoDisplayAtAll", noDisplayAtAll},
    {"NoSessionBus", noSessionBus},
    {"LaunchedChildReapedWhenItExits", launchedChildReapedWhenItExits},
};

class HostileConditionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostileConditionsTest, AnswerAndSideEffect) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Cases, HostileConditionsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvane::e2e
