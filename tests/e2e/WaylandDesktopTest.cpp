// The Wayland backend on a private headless sway, against GTK 3 windows that run as Wayland
// clients and log what they receive: displays, pointer input on each output, typing, the window
// list and focus, captures against grim's, the clipboard, and an element found and clicked by name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/SwayDesktop.h"
#include "e2e/Waiting.h"
#include "platform/common/SystemImageCodec.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kAppId[] = "wayland_input_fixture";

// One fixture window and the file its log goes to.
struct Fixture {
  std::string title;
  std::string log;
  ChildGuard process;
};

class WaylandDesktopTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (auto why = SwayDesktop::unavailable()) GTEST_SKIP() << *why;
    sway = std::make_unique<SwayDesktop>(GetParam());
    temp = mkdtempString();
    // One fixture on each output, each alone on its workspace there and so filling it.
    const Json outputs = sway->ask("get_outputs");
    for (size_t i = 0; i < outputs.size(); ++i) {
      sway->run({"swaymsg", "focus", "output", outputs[i]["name"].get<std::string>()});
      Fixture f;
      f.title = "Wayland Fixture " + std::to_string(i + 1);
      f.log = temp + "/fixture" + std::to_string(i + 1) + ".log";
      int fd = open(f.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      f.process = sway->launch({MIRVANE_FIXTURES_BIN_DIR "/wayland_input_fixture", f.title}, fd);
      close(fd);
      const std::string title = f.title;
      ASSERT_TRUE(eventually([&] { return view(title).has_value() && readFile(f.log).find("ready") != std::string::npos; }))
          << f.title << " did not show";
      fixtures.push_back(std::move(f));
    }
    env = sway->environment();
    env["TMPDIR"] = temp;
    helper = std::make_unique<HelperProcess>(std::vector<std::string>{"serve"}, env);
  }
  void TearDown() override {
    helper.reset();
    fixtures.clear();
    sway.reset();
    if (!temp.empty()) std::filesystem::remove_all(temp);
  }

 public:
  static std::string mkdtempString() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirvane-wayland-XXXXXX").string();
    return mkdtemp(pattern.data());
  }

 protected:
  // sway's own view of the window titled `title`.
  std::optional<Json> view(const std::string& title) const {
    for (const auto& v : sway->views())
      if (v.value("name", "") == title) return v;
    return std::nullopt;
  }
  Json call(const std::string& method, const Json& params = Json::object()) {
    Json answer = helper->call(method, params);
    EXPECT_TRUE(answer.contains("result")) << method << ": " << answer.dump();
    return answer.value("result", Json::object());
  }
  // The lines of a fixture's log that start with `prefix`, without it.
  static std::vector<std::string> logged(const Fixture& f, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(f.log));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
  }
  // Once the screen stands still (two of grim's shots alike), comparisons with grim can start.
  bool screenStandsStill() {
    return eventually([&] {
      sway->run({"grim", temp + "/still1.png"});
      sway->run({"grim", temp + "/still2.png"});
      return readFile(temp + "/still1.png") == readFile(temp + "/still2.png");
    });
  }
  void expectSamePixels(const std::string& ours, const std::string& theirs) {
    Image a = decode(ours), b = decode(theirs);
    ASSERT_EQ(a.width, b.width) << theirs;
    ASSERT_EQ(a.height, b.height) << theirs;
    size_t differing = 0;
    std::string first;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if (std::memcmp(a.row(y) + x * 4, b.row(y) + x * 4, 3) != 0 && differing++ == 0)
          first = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(differing, 0u) << theirs << " first at " << first;
  }
  Image decode(const std::string& path) {
    Image image;
    EXPECT_EQ(codec.decodeFile(path, image), ImageLoad::decoded) << path;
    return image;
  }

  std::unique_ptr<SwayDesktop> sway;
  std::map<std::string, std::string> env;
  std::string temp;
  std::vector<Fixture> fixtures;
  std::unique_ptr<HelperProcess> helper;
  SystemImageCodec codec;
};

TEST_P(WaylandDesktopTest, TheWaylandBackendRunsAndListsSwaysOutputs) {
  EXPECT_EQ(call("capabilities.get")["backend"], "wayland-wlroots");
  const Json outputs = sway->ask("get_outputs");
  const Json displays = call("display.list")["displays"];
  ASSERT_EQ(displays.size(), outputs.size()) << displays.dump();
  for (size_t i = 0; i < outputs.size(); ++i) {
    const Json& rect = outputs[i]["rect"];
    EXPECT_EQ(displays[i]["bounds"]["left"], rect["x"]) << displays[i].dump();
    EXPECT_EQ(displays[i]["bounds"]["top"], rect["y"]);
    EXPECT_EQ(displays[i]["bounds"]["width"], rect["width"]);
    EXPECT_EQ(displays[i]["bounds"]["height"], rect["height"]);
    EXPECT_EQ(displays[i]["scale"], 1.0);
  }
  EXPECT_TRUE(displays[0]["isPrimary"]);
}

TEST_P(WaylandDesktopTest, PointerPressesLandAtTheAskedPointOnEachOutput) {
  for (const auto& f : fixtures) {
    const Json rect = (*view(f.title))["rect"];
    // A point in the fixture's canvas, low in its window.
    const int x = rect["x"].get<int>() + 137, y = rect["y"].get<int>() + rect["height"].get<int>() - 91;
    call("mouse.click", {{"x", x}, {"y", y}});
    const std::string expected = "1 " + std::to_string(x - rect["x"].get<int>()) + " " + std::to_string(y - rect["y"].get<int>());
    EXPECT_TRUE(eventually([&] { return !logged(f, "press ").empty(); })) << f.title << " got no press";
    EXPECT_EQ(logged(f, "press "), std::vector<std::string>{expected}) << f.title;
    EXPECT_EQ(call("mouse.getPosition")["x"], x);
    // The wheel turns at the asked point, each way (what scrolling an element into view turns).
    const int sx = x + 50, sy = y - 40;
    call("mouse.scroll", {{"x", sx}, {"y", sy}, {"delta", -1}});
    call("mouse.scroll", {{"x", sx}, {"y", sy}, {"delta", 1}});
    const std::string at = std::to_string(sx - rect["x"].get<int>()) + " " + std::to_string(sy - rect["y"].get<int>());
    EXPECT_TRUE(eventually([&] { return logged(f, "scroll ").size() >= 2; })) << f.title << " got no wheel";
    EXPECT_EQ(logged(f, "scroll "), (std::vector<std::string>{"down " + at, "up " + at})) << f.title;
  }
}

TEST_P(WaylandDesktopTest, TypedTextArrivesOnceAsTyped) {
  const Fixture& f = fixtures.front();
  call("window.focus", {{"handle", (*view(f.title))["id"]}});
  const std::string text = "Grüße, 世界! ok";
  // The window takes keyboard focus once the helper's keyboard exists, and the accessibility bus
  // tells of it a moment later: until then typing types nothing and says there is no focused field.
  Json typed;
  ASSERT_TRUE(eventually([&] {
    typed = call("keyboard.type", {{"text", text}});
    return typed.value("reason", "") != "no_focused_text";
  }));
  EXPECT_EQ(typed["verified"], true) << typed.dump();
  EXPECT_TRUE(eventually([&] {
    auto texts = logged(f, "text ");
    return !texts.empty() && texts.back() == text;
  })) << readFile(f.log) << typed.dump();
}

TEST_P(WaylandDesktopTest, WindowListAndFocusAgreeWithSwaysTree) {
  const Json windows = call("window.list")["windows"];
  ASSERT_EQ(windows.size(), fixtures.size()) << windows.dump();
  for (const auto& f : fixtures) {
    const Json v = *view(f.title);
    auto listed = std::find_if(windows.begin(), windows.end(), [&](const Json& w) { return w["title"] == f.title; });
    ASSERT_NE(listed, windows.end()) << f.title;
    EXPECT_EQ((*listed)["handle"], v["id"]);
    EXPECT_EQ((*listed)["pid"], v["pid"]);
    EXPECT_EQ((*listed)["windowRect"]["left"], v["rect"]["x"]);
    EXPECT_EQ((*listed)["windowRect"]["top"], v["rect"]["y"]);
    EXPECT_EQ((*listed)["windowRect"]["width"], v["rect"]["width"]);
    EXPECT_EQ((*listed)["windowRect"]["height"], v["rect"]["height"]);
  }
  // Each window in turn is focused, as sway itself tells.
  for (const auto& f : fixtures) {
    call("window.focus", {{"handle", (*view(f.title))["id"]}});
    EXPECT_TRUE(eventually([&] { return (*view(f.title)).value("focused", false); })) << f.title;
    const Json front = call("window.list")["windows"];
    auto foreground = std::find_if(front.begin(), front.end(), [](const Json& w) { return w["isForeground"] == true; });
    ASSERT_NE(foreground, front.end());
    EXPECT_EQ((*foreground)["title"], f.title);
  }
}

TEST_P(WaylandDesktopTest, CapturesEqualGrimsPixelForPixel) {
  // A region that straddles the outputs when there are two, the whole of the first display, and a window.
  const Json outputs = sway->ask("get_outputs");
  // The helper's first request makes its keyboard, and the window redraws as it takes the focus.
  call("display.list");
  ASSERT_TRUE(screenStandsStill());
  const int left = outputs.size() > 1 ? 1180 : 300, top = 200, width = 200, height = 150;
  const Json region = call("capture.region", {{"left", left}, {"top", top}, {"width", width}, {"height", height}});
  const std::string grimRegion = temp + "/grim-region.png";
  sway->run({"grim", "-g", std::to_string(left) + "," + std::to_string(top) + " " + std::to_string(width) + "x" +
                               std::to_string(height), grimRegion});
  const Json display = call("capture.display", {{"displayIndex", 0}});
  const std::string grimDisplay = temp + "/grim-display.png";
  sway->run({"grim", "-o", outputs[0]["name"].get<std::string>(), grimDisplay});
  const Json window = call("capture.window", {{"handle", (*view(fixtures.front().title))["id"]}});
  for (const auto& [ours, theirs] : {std::pair{region, grimRegion}, std::pair{display, grimDisplay}, std::pair{window, grimDisplay}})
    expectSamePixels(ours["imagePath"], theirs);
  // The canvas's colour, to know the comparison saw the window.
  Image shot = decode(window["imagePath"]);
  const uint8_t* p = shot.row(shot.height - 20) + 20 * 4;
  EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{204, 51, 102}));
}

// A turned output: the displays keep sway's logical places and sizes, at the density of the
// turned mode, and captures come out upright, as grim's do.
TEST_P(WaylandDesktopTest, TurnedOutputsReportTheirShownSizeAndCaptureUpright) {
  const std::string first = sway->ask("get_outputs")[0]["name"];
  for (const std::string transform : {"90", "180", "flipped-270"}) {
    SCOPED_TRACE(transform);
    sway->run({"swaymsg", "output", first, "transform", transform});
    const bool quarter = transform != "180";
    ASSERT_TRUE(eventually([&] { return sway->ask("get_outputs")[0]["rect"]["width"] == (quarter ? 720 : 1280); }));
    const Json outputs = sway->ask("get_outputs");
    const Json displays = call("display.list")["displays"];
    ASSERT_EQ(displays.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(displays[i]["bounds"]["width"], outputs[i]["rect"]["width"]) << displays[i].dump();
      EXPECT_EQ(displays[i]["bounds"]["height"], outputs[i]["rect"]["height"]);
      EXPECT_EQ(displays[i]["scale"], 1.0);
    }
    ASSERT_TRUE(screenStandsStill());
    const Json display = call("capture.display", {{"displayIndex", 0}});
    const std::string grim = temp + "/grim-turned.png";
    sway->run({"grim", "-o", first, grim});
    expectSamePixels(display["imagePath"], grim);
    // The fixture's canvas fills the bottom of its window, upright.
    const Json rect = (*view(fixtures.front().title))["rect"];
    Image shot = decode(display["imagePath"]);
    const uint8_t* p = shot.row(rect["y"].get<int>() + rect["height"].get<int>() - 20) + (rect["x"].get<int>() + 20) * 4;
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{204, 51, 102}));
  }
}

// The recorder is fed the compositor's screen copies: the movie has the layout's size and shows
// the desktop as it is.
TEST_P(WaylandDesktopTest, RecordingMakesAMovieOfTheWholeLayout) {
  const std::string movie = temp + "/movie.mp4";
  EXPECT_EQ(call("record.start", {{"outputPath", movie}}), (Json{{"started", true}, {"outputPath", movie}}));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(call("record.stop"), (Json{{"stopped", true}, {"outputPath", movie}}));
  const Json probe = Json::parse(sway->run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=width,height,nb_read_frames", "-of", "json", movie}),
                                 nullptr, false);
  ASSERT_TRUE(probe.contains("streams") && probe["streams"].size() == 1) << probe.dump();
  const Json& stream = probe["streams"][0];
  EXPECT_EQ(stream["width"], 1280 * int(fixtures.size()));
  EXPECT_EQ(stream["height"], 720);
  EXPECT_GE(std::stoi(stream.value("nb_read_frames", "0")), 10) << "1.5 s at 25 frames a second";
  // The last frame shows each fixture's canvas where sway put it (the colour as the movie's
  // 4:2:0 encoding keeps it).
  const std::string still = temp + "/last.png";
  sway->run({"ffmpeg", "-v", "error", "-sseof", "-0.5", "-i", movie, "-update", "1", "-y", still});
  Image frame = decode(still);
  for (const auto& f : fixtures) {
    const Json rect = (*view(f.title))["rect"];
    const uint8_t* p = frame.row(rect["y"].get<int>() + rect["height"].get<int>() - 40) + (rect["x"].get<int>() + 40) * 4;
    const std::array<int, 3> canvas{204, 51, 102};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], canvas[c], 12) << f.title << " channel " << c;
  }
}

TEST_P(WaylandDesktopTest, ClipboardTextReachesAnApplicationAndReadsBack) {
  const Fixture& f = fixtures.front();
  call("clipboard.setText", {{"text", "from the helper ✓"}});
  EXPECT_EQ(call("clipboard.getText")["text"], "from the helper ✓");
  call("window.focus", {{"handle", (*view(f.title))["id"]}});
  call("keyboard.hotkey", {{"keys", "ctrl+v"}});
  EXPECT_TRUE(eventually([&] {
    auto texts = logged(f, "text ");
    return !texts.empty() && texts.back() == "from the helper ✓";
  })) << readFile(f.log);
}

// Text the helper put on the clipboard stays pasteable after the helper ends: a keeper offers it
// until another client takes the clipboard, and then leaves.
TEST_P(WaylandDesktopTest, ClipboardTextOutlivesTheHelper) {
  const std::string text = "kept after the helper — 한글 ✓";
  EXPECT_EQ(call("clipboard.setText", {{"text", text}}), Json::parse(R"({"ok": true})"));
  helper->closeInput();
  EXPECT_EQ(helper->waitExit(5s), 0);
  // The keepers that serve this sway (other desktops may have theirs).
  auto keepers = [&] {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string cmdline = readFile(entry.path() / "cmdline"), environ = readFile(entry.path() / "environ");
      if (cmdline.rfind("mirvane-clipboard-keeper", 0) == 0 &&
          environ.find("XDG_RUNTIME_DIR=" + env.at("XDG_RUNTIME_DIR") + '\0') != std::string::npos)
        pids.push_back(std::stoi(entry.path().filename()));
    }
    return pids;
  };
  EXPECT_EQ(keepers().size(), 1u);

  // An application pastes it, with the keys a new helper presses.
  helper = std::make_unique<HelperProcess>(std::vector<std::string>{"serve"}, env);
  const Fixture& f = fixtures.front();
  call("window.focus", {{"handle", (*view(f.title))["id"]}});
  call("keyboard.hotkey", {{"keys", "ctrl+v"}});
  EXPECT_TRUE(eventually([&] {
    auto texts = logged(f, "text ");
    return !texts.empty() && texts.back() == text;
  })) << readFile(f.log);

  call("clipboard.setText", {{"text", "taken over"}});
  EXPECT_TRUE(eventually([&] { return keepers().empty(); })) << "the keeper leaves once another client owns the clipboard";
  EXPECT_EQ(call("clipboard.getText")["text"], "taken over");
}

// Each window request, as an agent makes it (the MCP tools), against sway's own tree.
TEST_P(WaylandDesktopTest, WindowRequestsAgreeWithSwaysTree) {
  HelperProcess agent({"mcp"}, env);
  agent.call("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                            {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
  const Fixture& f = fixtures.front();
  const int64_t handle = (*view(f.title))["id"];
  auto tool = [&](const std::string& name, Json arguments = Json::object()) {
    arguments["handle"] = handle;
    const Json answer = agent.call("tools/call", {{"name", name}, {"arguments", arguments}});
    const Json result = answer.value("result", Json::object());
    EXPECT_EQ(result.value("isError", true), false) << name << ": " << answer.dump();
    const Json content = result.value("structuredContent", Json::object());
    EXPECT_EQ(content.value("verified", false), true) << name << ": " << content.dump();
    return content;
  };
  auto rect = [&] { return std::array<int, 4>{(*view(f.title))["rect"]["x"], (*view(f.title))["rect"]["y"],
                                               (*view(f.title))["rect"]["width"], (*view(f.title))["rect"]["height"]}; };

  const Json moved = tool("window_move", {{"x", 150}, {"y", 120}});
  EXPECT_EQ((*view(f.title))["type"], "floating_con") << "only a floating window has a place of its own";
  EXPECT_EQ(rect()[0], 150);
  EXPECT_EQ(rect()[1], 120);
  EXPECT_EQ(moved["bounds"]["left"], 150);

  const Json resized = tool("window_resize", {{"width", 520}, {"height", 330}});
  EXPECT_EQ(rect(), (std::array<int, 4>{150, 120, 520, 330}));
  EXPECT_EQ(resized["bounds"]["width"], 520);

  EXPECT_EQ(tool("window_maximize")["maximized"], true);
  EXPECT_EQ((*view(f.title))["fullscreen_mode"], 1);

  // The application draws fullscreen in its own time; put away before it did, it would draw at the
  // output's size later, and sway would give the window that size. Its canvas reaching the
  // output's far corner tells it drew.
  const Json output = (*view(f.title))["rect"];
  const std::string corner = std::to_string(output["x"].get<int>() + output["width"].get<int>() - 5) + "," +
                             std::to_string(output["y"].get<int>() + output["height"].get<int>() - 5) + " 1x1";
  EXPECT_TRUE(eventually([&] {
    sway->run({"grim", "-g", corner, temp + "/corner.png"});
    Image dot = decode(temp + "/corner.png");
    return dot.width == 1 && dot.pixels[0] == 204 && dot.pixels[1] == 51 && dot.pixels[2] == 102;
  })) << "the application did not draw fullscreen";
  EXPECT_EQ(tool("window_minimize")["minimized"], true);
  EXPECT_EQ((*view(f.title))["visible"], false);
  const Json listed = call("window.list")["windows"];
  EXPECT_FALSE(std::any_of(listed.begin(), listed.end(), [&](const Json& w) { return w["handle"] == handle; }))
      << "a minimised window is listed";

  const Json restored = tool("window_restore");
  EXPECT_EQ(restored["minimized"], false);
  EXPECT_EQ(restored["maximized"], false);
  EXPECT_EQ((*view(f.title))["visible"], true);
  EXPECT_EQ((*view(f.title))["fullscreen_mode"], 0);
  EXPECT_EQ(rect()[2], 520) << "the size before maximising";
  EXPECT_EQ(rect()[3], 330);

  EXPECT_EQ(tool("window_focus")["verified"], true);
  EXPECT_TRUE((*view(f.title)).value("focused", false));

  EXPECT_EQ(tool("window_close")["open"], false);
  EXPECT_FALSE(view(f.title).has_value());
}

TEST_P(WaylandDesktopTest, AnElementIsFoundByNameInItsWindowsPlaceAndClicked) {
  const Fixture& f = fixtures.back();
  const Json rect = (*view(f.title))["rect"];
  const int pid = (*view(f.title))["pid"];
  Json found;
  ASSERT_TRUE(eventually([&] {
    found = helper->call("ax.find", {{"pid", pid}, {"name", "Wayland Button"}, {"matchMode", "exact"}});
    return found.contains("result") && found["result"]["elements"].size() == 1;
  })) << found.dump();
  const Json button = found["result"]["elements"][0];
  const int cx = button["centerScreenX"], cy = button["centerScreenY"];
  // The box is on the window's output, inside its window, near its top (the button leads).
  EXPECT_GE(cx, rect["x"].get<int>());
  EXPECT_LT(cx, rect["x"].get<int>() + rect["width"].get<int>());
  EXPECT_GE(cy, rect["y"].get<int>());
  EXPECT_LT(cy, rect["y"].get<int>() + 60);
  call("mouse.click", {{"x", cx}, {"y", cy}});
  EXPECT_TRUE(eventually([&] { return logged(f, "clicked").size() == 1; })) << readFile(f.log);
  call("ax.click", {{"pid", pid}, {"name", "Wayland Button"}, {"matchMode", "exact"}});
  EXPECT_TRUE(eventually([&] { return logged(f, "clicked").size() == 2; })) << readFile(f.log);
}

// A WAYLAND_DISPLAY that names no compositor leaves the helper on X, as on a session without one.
TEST(WaylandBackendChoice, ANamedCompositorThatIsNotThereLeavesTheX11Backend) {
  HelperProcess helper({"serve"}, {{"WAYLAND_DISPLAY", "mirvane-no-such-compositor"}, {"SWAYSOCK", ""}});
  EXPECT_EQ(helper.call("capabilities.get")["result"]["backend"], "x11");
}

// A compositor that takes the connection and never answers holds the start only briefly.
TEST(WaylandBackendChoice, ASilentCompositorLeavesTheX11BackendSoon) {
  const std::string dir = WaylandDesktopTest::mkdtempString();
  const std::string path = dir + "/wayland-silent";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const auto started = std::chrono::steady_clock::now();
  HelperProcess helper({"serve"}, {{"WAYLAND_DISPLAY", path}, {"SWAYSOCK", ""}});
  EXPECT_EQ(helper.call("capabilities.get")["result"]["backend"], "x11");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  close(listener);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandDesktopTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "OneOutput" : "TwoOutputs"; });

}  // namespace
}  // namespace mirvane::e2e
