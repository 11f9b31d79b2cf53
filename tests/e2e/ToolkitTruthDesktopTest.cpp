// Typing and element actions against windows of four toolkit generations, GTK 3, GTK 4, Qt 5 and
// Qt 6, shaped alike, each at scale 1 and at scale 2 (a 3840x2160 screen, GDK_SCALE=2,
// QT_SCALE_FACTOR=2): each case runs on every one and checks the answer and what the application
// really holds or saw (from its log), since an answer that says success must be true. A case a
// toolkit cannot do says why.
//
// ctest runs each toolkit and scale as one process (see tests/CMakeLists.txt), so that the cases
// share one desktop and one fixture application.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kFilled = "Z\u00fcrich \uc11c\uc6b8";

// A toolkit generation at a scale, as data.
struct Kit {
  std::string toolkit;  // "gtk3", "gtk4", "qt5", "qt6"
  int scale = 1;
  bool gtk() const { return toolkit.rfind("gtk", 0) == 0; }
  bool qt() const { return !gtk(); }
  std::string name() const { return toolkit + "_scale" + std::to_string(scale); }
};
void PrintTo(const Kit& kit, std::ostream* os) { *os << kit.name(); }

std::vector<Kit> kits() {
  std::vector<Kit> all;
  for (int scale : {1, 2}) {
    for (const char* toolkit : {"gtk3", "gtk4", "qt5", "qt6"}) all.push_back({toolkit, scale});
  }
  return all;
}

struct App {
  ChildGuard process;
  std::string log;
};

class ToolkitTruth : public ::testing::TestWithParam<Kit> {
 protected:
  // One desktop per scale and one application per toolkit and scale, started when a case first
  // needs them and kept for the others.
  void SetUp() override {
    const Kit& kit = GetParam();
    auto& desktop = desktops_[kit.scale];
    if (!desktop) {
      desktop = std::make_unique<VirtualDesktop>(DesktopOptions{.width = 1920 * kit.scale, .height = 1080 * kit.scale});
      helpers_[kit.scale] = std::make_unique<HelperProcess>(std::vector<std::string>{"serve"}, desktop->environment());
    }
    App& app = apps_[kit.name()];
    // Qt misses a fresh accessibility bus now and then: it is started again.
    for (int attempt = 0; attempt < 3 && !app.process.running(); ++attempt) start(kit, app);
    ASSERT_TRUE(app.process.running()) << kit.name() << " did not show its tree on the accessibility bus";
  }
  static void TearDownTestSuite() {
    helpers_.clear();
    for (auto& [name, app] : apps_) unlink(app.log.c_str());
    apps_.clear();
    desktops_.clear();
  }

  // Starts the kit's fixture and waits until it is on the accessibility bus; stops it when it
  // does not show up. Each toolkit has its own strip of the screen.
  void start(const Kit& kit, App& app) {
    static const std::map<std::string, int> order = {{"gtk3", 0}, {"gtk4", 1}, {"qt5", 2}, {"qt6", 3}};
    int leftPixels = 40 + order.at(kit.toolkit) * 470 * kit.scale;
    // GTK 3 and Qt place their window in their own (scaled) units; GTK 4 asks xdotool in pixels.
    std::string left = std::to_string(kit.toolkit == "gtk4" ? leftPixels : leftPixels / kit.scale);
    std::vector<std::string> argv = {"/usr/bin/python3"};
    if (kit.toolkit == "gtk3") argv.push_back(MIRVANE_FIXTURES_DIR "/gtk_form_fixture.py");
    if (kit.toolkit == "gtk4") argv.push_back(MIRVANE_FIXTURES_DIR "/gtk4_form_fixture.py");
    if (kit.qt()) argv.insert(argv.end(), {MIRVANE_FIXTURES_DIR "/qt_fixture.py", "--qt", kit.toolkit.substr(2)});
    app.log = "/tmp/toolkit_" + kit.name() + "_" + std::to_string(getpid()) + ".log";
    unlink(app.log.c_str());
    argv.insert(argv.end(), {"--left", left, "--log", app.log});
    auto env = desktops_[kit.scale]->environment();
    env["QT_ACCESSIBILITY"] = "1";
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    env["GDK_SCALE"] = std::to_string(kit.scale);
    env["QT_SCALE_FACTOR"] = std::to_string(kit.scale);
    app.process = ChildGuard::start(argv, env);
    int pid = app.process.pid();
    bool ready = eventually([&] { return readFile(app.log).find("ready") != std::string::npos; }, 40s) &&
                 eventually(
                     [&] {
                       auto r = helpers_[kit.scale]->call("ax.find", {{"pid", pid}, {"name", "Press Me"}, {"matchMode", "exact"}});
                       return r.contains("result") && r["result"]["elements"].size() == 1;
                     },
                     20s);
    if (!ready) app.process.stop();
  }

  // A menu left open by a failed test holds the pointer and keyboard and would take the next
  // test's clicks and keys.
  void TearDown() override {
    if (count("shown File menu") > count("hidden File menu")) helper().call("keyboard.press", {{"key", "Escape"}});
  }

  const Kit& kit() { return GetParam(); }
  App& app() { return apps_[kit().name()]; }
  HelperProcess& helper() { return *helpers_[kit().scale]; }
  VirtualDesktop& desktop() { return *desktops_[kit().scale]; }
  Json call(const std::string& method, Json params = Json::object()) {
    Json response = helper().call(method, params);
    EXPECT_TRUE(response.contains("result")) << method << " " << response.dump();
    return response.value("result", Json::object());
  }
  // A query in the fixture's window.
  Json q(Json params) {
    params["pid"] = app().process.pid();
    return params;
  }
  std::string log() { return readFile(app().log); }
  size_t count(const std::string& line) {
    std::string text = log();
    size_t n = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) ++n;
    return n;
  }
  // How often the application saw a row clicked (its activation or click signal): a row that is
  // only selected, as Qt's row action does, was not pressed.
  size_t rowPresses(const std::string& row) { return count("clicked " + row); }
  // What the field really holds: the last change the application logged.
  std::string content(const std::string& field) {
    std::string text = log(), prefix = "changed " + field + "=", value;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      size_t end = text.find('\n', at);
      value = text.substr(at + prefix.size(), end - at - prefix.size());
    }
    return value;
  }
  bool settlesTo(const std::string& field, const std::string& expected) {
    return eventually([&] { return content(field) == expected; }, 5s);
  }
  void clear(const std::string& field) {
    call("ax.type", q({{"name", field}, {"matchMode", "exact"}, {"text", ""}}));
    ASSERT_TRUE(settlesTo(field, ""));
  }
  void focus(const std::string& field) {
    call("ax.click", q({{"name", field}, {"matchMode", "exact"}}));
    ASSERT_TRUE(eventually([&] { return call("observation.snapshot")["focusedType"] == "AXTextField"; }));
    // Two clicks on one spot in quick succession are a double click.
    std::this_thread::sleep_for(600ms);
  }
  // The part of the list that shows: GTK's list box lies in a scrolled window, Qt's list view
  // scrolls itself.
  Json listView() { return kit().gtk() ? box("Rows view", "AXScrollArea") : box("Rows", "AXList"); }
  Json box(const std::string& name, const std::string& controlType = "") {
    Json query = {{"name", name}, {"matchMode", "exact"}};
    if (!controlType.empty()) query["controlType"] = controlType;
    auto found = call("ax.find", q(query))["elements"];
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? Json::object() : found[0]["bboxScreen"];
  }

  // An xev window (a program not on the accessibility bus) of the given size, its frame's corner
  // at (left, top); `frame` gets the frame's bounds once the window list shows it. What xev
  // reports goes to `report` when one is named.
  ChildGuard showXev(int left, int top, int width, int height, Json& frame, const std::string& report = "") {
    int reportFd = report.empty() ? -1 : open(report.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    auto xev = desktop().launch({"stdbuf", "-oL", "/usr/bin/xev", "-geometry",
                                 std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" +
                                     std::to_string(top)},
                                reportFd);
    if (reportFd >= 0) close(reportFd);
    EXPECT_TRUE(eventually([&] { return xevShown(frame); }));
    return xev;
  }
  bool xevShown(Json& frame) {
    Json windows = call("window.list")["windows"];
    for (const auto& w : windows) {
      if (w["title"] == "Event Tester") {
        frame = w["bounds"];
        return true;
      }
    }
    return false;
  }

  static inline std::map<int, std::unique_ptr<VirtualDesktop>> desktops_;
  static inline std::map<int, std::unique_ptr<HelperProcess>> helpers_;
  static inline std::map<std::string, App> apps_;
};

// A field holding non-ASCII text reads as it holds (GTK 4 answers a read of the whole text with ""
// and is read by its length), and text typed into it lands once, after what it held.
TEST_P(ToolkitTruth, AFilledFieldReadsAsItHoldsAndTypingAddsOnce) {
  ASSERT_EQ(content("Filled field"), kFilled) << log();
  auto value = call("ax.getValue", q({{"name", "Filled field"}, {"matchMode", "exact"}}));
  EXPECT_EQ(value["value"], kFilled) << value.dump();
  // The click lands right of the text, which puts the caret at its end.
  focus("Filled field");
  auto typed = call("keyboard.type", {{"text", "kq7"}});
  EXPECT_EQ(typed["matched"], true) << typed.dump();
  EXPECT_TRUE(settlesTo("Filled field", kFilled + "kq7")) << content("Filled field");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(content("Filled field"), kFilled + "kq7");
  auto snapshot = call("observation.snapshot");
  EXPECT_EQ(snapshot.dump().find(kFilled + "kq7") != std::string::npos, true) << snapshot.dump();
}

// Boxes are in the helper's points whatever space the toolkit answers in (GTK 4's window-relative
// extents, a scaled application's logical pixels): the mouse clicked at a button's answered centre
// presses it, and the box lies inside the window's own box.
TEST_P(ToolkitTruth, BoxesAreWhereTheApplicationDrawsThem) {
  auto button = box("Press Me", "AXButton");
  Json window, windows = call("window.list")["windows"];
  for (const auto& w : windows) {
    if (w.value("pid", 0) == app().process.pid()) window = w["bounds"];
  }
  ASSERT_FALSE(window.is_null()) << windows.dump();
  EXPECT_GE(button.value("left", -1), window.value("left", 0)) << button.dump() << window.dump();
  EXPECT_GE(button.value("top", -1), window.value("top", 0)) << button.dump() << window.dump();
  EXPECT_LE(button.value("left", 0) + button.value("width", 0), window.value("left", 0) + window.value("width", 0));
  EXPECT_LE(button.value("top", 0) + button.value("height", 0), window.value("top", 0) + window.value("height", 0));
  // A button is drawn wider and taller at scale 2.
  EXPECT_GE(button.value("height", 0), 20 * kit().scale) << button.dump();
  size_t presses = count("pressed Press Me");
  call("mouse.click", {{"x", button.value("centerX", 0)}, {"y", button.value("centerY", 0)}});
  EXPECT_TRUE(eventually([&] { return count("pressed Press Me") == presses + 1; })) << button.dump() << log();
  // The hit test at that point finds the button itself, not a cover.
  auto clicked = call("ax.click", q({{"name", "Press Me"}}));
  EXPECT_EQ(clicked["method"], "axPress") << clicked.dump();
  EXPECT_TRUE(eventually([&] { return count("pressed Press Me") == presses + 2; })) << log();
  std::this_thread::sleep_for(600ms);
}

TEST_P(ToolkitTruth, PasswordFieldsGetTheTextOnce) {
  clear("Password field");
  auto typed = call("ax.type", q({{"name", "Password field"}, {"text", "s3cret"}}));
  EXPECT_EQ(typed["success"], true) << typed.dump();
  EXPECT_EQ(typed["method"], "axSetValue");
  EXPECT_TRUE(settlesTo("Password field", "s3cret")) << content("Password field");

  // A focused password field is secure keyboard entry: keystrokes are refused, not doubled.
  focus("Password field");
  EXPECT_EQ(call("keyboard.getState")["secureInput"], true);
  auto refused = call("keyboard.type", {{"text", "pw1"}});
  EXPECT_EQ(refused["reason"], "secure_input") << refused.dump();
  EXPECT_EQ(content("Password field"), "s3cret");
  focus("Plain field");
  EXPECT_EQ(call("keyboard.getState")["secureInput"], false);
}

// GTK's field refuses the value write and keeps the digits of what is typed; Qt's value write
// passes by the field's filter and the field holds the whole text. Either way the text arrives
// once, and the answer says what the field holds.
TEST_P(ToolkitTruth, AFilteringFieldIsNeverGivenTheTextTwice) {
  clear("Digits field");
  auto typed = call("ax.type", q({{"name", "Digits field"}, {"text", "a1b2"}}));
  const bool qt = kit().qt();
  const std::string expected = qt ? "a1b2" : "12";
  EXPECT_EQ(typed["method"], qt ? "axSetValue" : "keys") << typed.dump();
  EXPECT_EQ(typed["success"], qt) << typed.dump();
  EXPECT_EQ(typed["value"], expected) << typed.dump();
  EXPECT_TRUE(settlesTo("Digits field", expected)) << content("Digits field");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(content("Digits field"), expected);
}

TEST_P(ToolkitTruth, CharacterKeysTypeTheirCharacterWhateverLockAndHeldKeysSay) {
  clear("Plain field");
  focus("Plain field");
  call("keyboard.syncCaps", {{"enabled", true}});
  EXPECT_EQ(call("keyboard.getState")["capsLock"], true);
  call("keyboard.press", {{"key", "a"}});
  auto typed = call("keyboard.type", {{"text", "xY"}, {"method", "keys"}});
  call("keyboard.syncCaps", {{"enabled", false}});
  EXPECT_EQ(typed["matched"], true) << typed.dump();
  call("keyboard.keyDown", {{"key", "shift"}});
  call("keyboard.press", {{"key", "k"}});
  call("keyboard.keyUp", {{"key", "shift"}});
  EXPECT_TRUE(settlesTo("Plain field", "axYk")) << content("Plain field");
  EXPECT_EQ(call("keyboard.getState")["capsLock"], false);
}

// A carriage return and line feed are one grapheme, typed as one Return: the field is entered
// once, and neither character lands in it.
TEST_P(ToolkitTruth, CarriageReturnAndLineFeedAreOneReturn) {
  clear("Plain field");
  focus("Plain field");
  const size_t entered = count("entered Plain field");
  call("keyboard.type", {{"text", "a\r\nb"}, {"method", "keys"}});
  EXPECT_TRUE(settlesTo("Plain field", "ab")) << content("Plain field");
  EXPECT_TRUE(eventually([&] { return count("entered Plain field") == entered + 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count("entered Plain field"), entered + 1);
}

// Only a focused password field is secure keyboard entry: an open menu, which holds the keyboard,
// gets the keys. A menu opened by a click on its menu bar item has no item chosen yet (Down
// chooses the first, Return activates it); GTK opens a menu asked through its action with the
// first item chosen, and GTK 4 its popover menus however they are opened (Down chooses the
// second). Escape closes a menu however it was opened, choosing nothing.
TEST_P(ToolkitTruth, KeysReachAnOpenMenu) {
  auto file = box("File");
  struct Case {
    const char* name;
    bool byAction;  // opened by "ax.click", else by a mouse click on "File"
    std::vector<std::string> keys;
    std::string chosen;  // the item the application reports, or none
  } cases[] = {
      {"a click, then Down and Return", false, {"Down", "Return"}, kit().toolkit == "gtk4" ? "Quit Later" : "Open"},
      {"the menu's action, then Escape", true, {"Escape"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t shown = count("shown File menu"), hidden = count("hidden File menu");
    const std::string items[] = {"Open", "Quit Later"};
    std::map<std::string, size_t> activated;
    for (const auto& item : items) activated[item] = count("menu " + item);
    if (c.byAction) {
      EXPECT_EQ(call("ax.click", q({{"name", "File"}, {"matchMode", "exact"}}))["success"], true);
    } else {
      call("mouse.click", {{"x", file.value("centerX", 0)}, {"y", file.value("centerY", 0)}});
    }
    ASSERT_TRUE(eventually([&] { return count("shown File menu") == shown + 1; })) << log();
    // The popup is up: the accessibility tree sees its first item under the menu bar.
    ASSERT_TRUE(eventually([&] {
      auto item = box("Open");
      int top = item.value("top", 0), bottom = file.value("top", 0) + file.value("height", 0);
      return item.value("height", 0) > 0 && top >= bottom - 2 && top < bottom + 40 &&
             std::abs(item.value("left", 0) - file.value("left", 0)) < 40;
    }));
    EXPECT_EQ(call("keyboard.getState")["secureInput"], false);
    auto typed = call("keyboard.type", {{"text", "x"}, {"method", "keys"}});
    EXPECT_NE(typed.value("reason", ""), "secure_input") << typed.dump();
    for (const auto& key : c.keys) {
      auto pressed = call("keyboard.press", {{"key", key}});
      EXPECT_EQ(pressed["posted"], true) << pressed.dump();
    }
    EXPECT_TRUE(eventually([&] { return count("hidden File menu") == hidden + 1; })) << log();
    std::this_thread::sleep_for(300ms);
    for (const auto& item : items) {
      EXPECT_EQ(count("menu " + item), activated[item] + (item == c.chosen ? 1 : 0)) << item << "\n" << log();
    }
  }
}

// An open menu is a popup of the application's own (an unmanaged window, kept in the tree under
// the item that opened it): its items are clicked, not refused as covered by the window beneath.
// Qt's item action runs the item and leaves the menu open, as Escape then closes it.
TEST_P(ToolkitTruth, AnOpenMenusItemIsClickedNotCovered) {
  auto file = box("File");
  size_t shown = count("shown File menu"), hidden = count("hidden File menu"), opened = count("menu Open");
  call("mouse.click", {{"x", file.value("centerX", 0)}, {"y", file.value("centerY", 0)}});
  ASSERT_TRUE(eventually([&] { return count("shown File menu") == shown + 1; })) << log();
  ASSERT_TRUE(eventually([&] { return box("Open").value("top", 0) >= file.value("top", 0) + file.value("height", 0) - 2; }));
  auto clicked = call("ax.click", q({{"name", "Open"}, {"matchMode", "exact"}}));
  EXPECT_EQ(clicked["success"], true) << clicked.dump();
  EXPECT_TRUE(eventually([&] { return count("menu Open") == opened + 1; })) << clicked.dump() << log();
  if (kit().qt()) call("keyboard.press", {{"key", "Escape"}});
  EXPECT_TRUE(eventually([&] { return count("hidden File menu") > hidden; })) << log();
}

// A Qt tool button that opens its menu at once offers only "ShowMenu", which Qt 6 answers as done
// without opening anything: the press counts once the menu's window is up, and the button is
// clicked when none came.
TEST_P(ToolkitTruth, AToolButtonsMenuOpens) {
  if (kit().gtk()) GTEST_SKIP() << "the GTK windows have no tool button";
  size_t shown = count("shown Tools menu"), hidden = count("hidden Tools menu");
  auto clicked = call("ax.click", q({{"name", "Tools"}, {"matchMode", "exact"}}));
  EXPECT_EQ(clicked["success"], true) << clicked.dump();
  EXPECT_TRUE(eventually([&] { return count("shown Tools menu") == shown + 1; })) << clicked.dump() << log();
  call("keyboard.press", {{"key", "Escape"}});
  EXPECT_TRUE(eventually([&] { return count("hidden Tools menu") > hidden; })) << log();
}

// GTK 4.8 gives a check box no action: it is clicked with the mouse.
TEST_P(ToolkitTruth, ToolkitActionsPressAndToggle) {
  size_t presses = count("pressed Press Me");
  auto pressed = call("ax.click", q({{"name", "Press Me"}}));
  EXPECT_EQ(pressed["method"], "axPress") << pressed.dump();
  EXPECT_TRUE(eventually([&] { return count("pressed Press Me") == presses + 1; }));
  size_t toggles = count("toggled on") + count("toggled off");
  auto toggled = call("ax.click", q({{"name", "Remember"}}));
  EXPECT_EQ(toggled["method"], kit().toolkit == "gtk4" ? "mouse-fallback" : "axPress") << toggled.dump();
  EXPECT_TRUE(eventually([&] { return count("toggled on") + count("toggled off") == toggles + 1; }));
}

// The button's label is "Cafe" with a combining accent: reported, found and clicked in the
// composed form, in any case.
TEST_P(ToolkitTruth, ADecomposedNameIsFoundAndClickedInItsComposedForm) {
  const std::string composed = "Caf\u00e9 Menu";
  for (const char* query : {"Caf\u00e9 Menu", "CAF\u00c9 MENU", "Cafe\u0301 Menu"}) {
    SCOPED_TRACE(query);
    auto found = call("ax.find", q({{"name", query}, {"matchMode", "exact"}}))["elements"];
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0]["name"], composed);
  }
  size_t presses = count("pressed " + composed);
  auto clicked = call("ax.click", q({{"name", "caf\u00e9 menu"}, {"matchMode", "exact"}}));
  EXPECT_EQ(clicked["success"], true) << clicked.dump();
  EXPECT_TRUE(eventually([&] { return count("pressed " + composed) == presses + 1; }));
}

// Between requests the application reorders a row of labels (the same names in a new order),
// renames one and takes one away or brings it back: a helper that keeps the tree lists the row
// as the application has it, and the whole window as a fresh helper does (every element's role
// and name, in order, and the tree hash).
TEST_P(ToolkitTruth, TheKeptTreeShowsTheRowAsTheApplicationHasIt) {
  auto listing = [&](HelperProcess& helper) {
    std::vector<std::string> elements;
    auto listed = helper.call("ax.list", q({{"maxResults", 1000}}));
    for (const auto& e : listed["result"]["elements"]) elements.push_back(e.value("role", "") + "|" + e.value("name", ""));
    return elements;
  };
  auto row = [&](HelperProcess& helper) {
    std::vector<std::string> names;
    for (const auto& element : listing(helper)) {
      std::string name = element.substr(element.find('|') + 1);
      for (const char* label : {"Alpha", "Beta", "Gamma", "Delta"}) {
        if (name.rfind(label, 0) == 0) names.push_back(name);
      }
    }
    return names;
  };
  // The application's own account of the row after its last change.
  auto logged = [&] {
    std::string text = log(), order;
    for (size_t at = text.find("order "); at != std::string::npos; at = text.find("order ", at + 1)) {
      order = text.substr(at + 6, text.find('\n', at) - at - 6);
    }
    std::vector<std::string> names;
    std::stringstream in(order);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
    return names;
  };
  // Read once before the first change: later readings are the kept tree's.
  ASSERT_EQ(row(helper()).size(), 4u);
  for (int press = 1; press <= 4; ++press) {
    SCOPED_TRACE(press);
    std::string before = log();
    ASSERT_EQ(call("ax.click", q({{"name", "Shuffle"}, {"matchMode", "exact"}}))["success"], true);
    ASSERT_TRUE(eventually([&] { return log().find("order ", before.size()) != std::string::npos; }));
    auto expected = logged();
    // A reordering shows once the application has laid the row out again, a frame later.
    EXPECT_TRUE(eventually([&] { return row(helper()) == expected; }, 2s)) << ::testing::PrintToString(row(helper()));
    HelperProcess fresh({"serve"}, desktop().environment());
    EXPECT_EQ(row(fresh), expected);
    EXPECT_EQ(listing(helper()), listing(fresh));
    EXPECT_EQ(call("observation.snapshot")["treeHash"], fresh.call("observation.snapshot")["result"]["treeHash"]);
  }
}

// Windows of any program cover with their whole frame: xev is not on the accessibility bus, and a
// title bar belongs to no element. The window manager puts a frame's corner where xev asks for its
// window (north-west gravity), so xev's own area lies below its title bar.
TEST_P(ToolkitTruth, CoveringWindowsOfAnyProgramOccludeWithTheirWholeFrame) {
  auto target = box("Press Me");
  int x = target.value("centerX", 0), y = target.value("centerY", 0);
  constexpr int kXevHeight = 80;
  struct Case {
    const char* name;
    int left, top;  // where xev's frame goes
    bool underTitleBar;
  } cases[] = {
      {"xev over the button", x - 30, y - 40, false},
      {"a title bar over the button", x - 30, y - 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json frame;
    auto xev = showXev(c.left, c.top, 120, kXevHeight, frame);
    // The button's centre lies in the frame; for the title bar case, above xev's own area.
    int top = frame.value("top", 0), height = frame.value("height", 0);
    ASSERT_TRUE(top <= y && y < top + height) << frame.dump();
    if (c.underTitleBar) {
      ASSERT_LT(y, top + height - kXevHeight) << frame.dump();
    }
    size_t presses = count("pressed Press Me");
    auto refused = call("ax.click", q({{"name", "Press Me"}}));
    EXPECT_EQ(refused["method"], "not_clickable") << refused.dump();
    EXPECT_EQ(refused["message"], "not_clickable: occluded. The element was not clicked.");
    auto forced = call("ax.click", q({{"name", "Press Me"}, {"allowOccluded", true}}));
    EXPECT_EQ(forced["method"], "axPress") << forced.dump();
    EXPECT_TRUE(eventually([&] { return count("pressed Press Me") == presses + 1; }));
    xev.stop();
    ASSERT_TRUE(eventually([&] { return !xevShown(frame); }));
  }
}

// Rows of scrolled item views, mostly or wholly out of the view, below it and above it: each is
// scrolled into view and clicked for real. GTK 3 scrolls a list to the row that takes the focus;
// GTK 4.8 refuses the focus and the request for a row far away, and its scroll area is moved by
// the value of its scroll bar; Qt 5 item views (a list, and in the Qt window a tree too) scroll on
// neither request nor focus and are turned with the wheel, the pointer lent for it. Rows are then
// clicked with the mouse: GTK's have no action, and Qt's only selects a row without making it
// current or firing its click.
TEST_P(ToolkitTruth, ScrolledAwayRowsAreScrolledIntoViewAndClicked) {
  bool qt = kit().qt();
  struct Case {
    const char* row;
    const char* where;
    bool inTree;  // a row of the Qt window's tree view
  } cases[] = {{"Item 12", "half below the list's view", false},
               {"Item 30", "far below the list's view", false},
               {"Item 2", "above the list's view", false},
               {"Node 25", "below the tree's view", true}};
  for (const auto& c : cases) {
    if (c.inTree && !qt) continue;
    SCOPED_TRACE(std::string(c.row) + ", " + c.where);
    auto view = c.inTree ? box("Nodes", "AXOutline") : listView();
    int viewTop = view.value("top", 0), viewBottom = viewTop + view.value("height", 0);
    auto clicked = call("ax.click", q({{"name", c.row}, {"matchMode", "exact"}, {"controlType", "AXCell"}}));
    EXPECT_EQ(clicked["success"], true) << clicked.dump();
    EXPECT_EQ(clicked["method"], "mouse-fallback") << clicked.dump();
    // The row now lies wholly in the view.
    auto row = box(c.row, "AXCell");
    EXPECT_GE(row.value("top", -1), viewTop) << row.dump() << view.dump();
    EXPECT_LE(row.value("top", 0) + row.value("height", 0), viewBottom) << row.dump() << view.dump();
    // The list's rows say they were clicked; the tree's rows, which log no click, were selected.
    EXPECT_TRUE(eventually([&] { return c.inTree ? count("selected " + std::string(c.row)) == 1 : rowPresses(c.row) == 1; }))
        << log();
  }
}

// A row clicked again is clicked again: a selected row stays selected, and each click is one.
TEST_P(ToolkitTruth, ARowClickedTwiceIsPressedTwice) {
  const size_t before = rowPresses("Item 5");
  for (size_t press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    auto clicked = call("ax.click", q({{"name", "Item 5"}, {"matchMode", "exact"}, {"controlType", "AXCell"}}));
    EXPECT_EQ(clicked["success"], true) << clicked.dump();
    EXPECT_TRUE(eventually([&] { return rowPresses("Item 5") == before + press; })) << log();
    // Two clicks on one spot in quick succession are a double click.
    std::this_thread::sleep_for(600ms);
  }
}

// Rows of a Qt tree whose rows are nested: Qt's own toggle takes a row's number under its group
// for a number counted from the tree's top and selects another row, so a click that answers true
// must have selected this row and no other, whether nested (first or later in its group) or not.
TEST_P(ToolkitTruth, NestedTreeRowsAreTheRowsClicked) {
  if (kit().gtk()) GTEST_SKIP() << "the GTK windows have no tree";
  for (const char* row : {"Node 4", "Node 9", "Group 2", "Node 13"}) {
    SCOPED_TRACE(row);
    size_t logged = log().size();
    auto clicked = call("ax.click", q({{"name", row}, {"matchMode", "exact"}, {"controlType", "AXCell"}}));
    EXPECT_EQ(clicked["success"], true) << clicked.dump();
    std::string selected = "selected " + std::string(row) + "\n";
    EXPECT_TRUE(eventually([&] { return log().find(selected, logged) != std::string::npos; })) << log().substr(logged);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log().substr(logged), selected);
  }
}

// A wheel reaches whatever lies under the pointer, so it is never turned over a list that another
// window covers: the covering window gets no wheel click, the Qt row stays away and answers
// "off_screen", nothing is clicked, the pointer stays. GTK needs no wheel: it scrolls its list by
// the focus, which also raises its window, or by its scroll bar's value.
TEST_P(ToolkitTruth, ACoveredListIsNeverScrolledWithTheWheel) {
  if (kit().gtk()) GTEST_SKIP() << "GTK scrolls by the focus or by its scroll bar, never with the wheel";
  auto list = listView();
  Json frame;
  std::string report = "/tmp/toolkit_xev_" + std::to_string(getpid()) + ".log";
  auto xev = showXev(list.value("left", 0) - 20, list.value("top", 0) - 40, list.value("width", 0) + 40,
                     list.value("height", 0) + 60, frame, report);
  call("mouse.move", {{"x", 5}, {"y", 5}, {"smooth", false}});
  auto before = box("Item 39", "AXCell");
  auto refused = call("ax.click", q({{"name", "Item 39"}, {"matchMode", "exact"}, {"controlType", "AXCell"}}));
  EXPECT_EQ(refused["method"], "off_screen") << refused.dump() << " list " << list.dump() << " cover " << frame.dump();
  EXPECT_EQ(box("Item 39", "AXCell"), before);
  EXPECT_EQ(call("mouse.getPosition"), (Json{{"x", 5}, {"y", 5}}));
  // xev reports in order: once it has seen the pointer come to this point, it has reported all
  // that reached it before.
  int x = frame.value("left", 0) + 15, y = frame.value("top", 0) + frame.value("height", 0) - 15;
  call("mouse.move", {{"x", x}, {"y", y}, {"smooth", false}});
  std::string mark = "root:(" + std::to_string(x) + "," + std::to_string(y) + ")";
  EXPECT_TRUE(eventually([&] { return readFile(report).find(mark) != std::string::npos; })) << readFile(report);
  EXPECT_EQ(readFile(report).find("ButtonPress"), std::string::npos) << readFile(report);
  xev.stop();
  unlink(report.c_str());
  ASSERT_TRUE(eventually([&] { return !xevShown(frame); }));
  EXPECT_EQ(rowPresses("Item 39"), 0u) << log();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitTruth, ::testing::ValuesIn(kits()),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
}  // namespace mirvane::e2e
