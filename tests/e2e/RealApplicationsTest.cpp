// Real applications from Debian, one per toolkit generation (GTK 3, GTK 4, Qt 5, Qt 6), driven by
// the element methods alone. What each application did is read another way than through the
// helper: a file it saved, its settings file, or what it shows read by a separate pyatspi script.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/HelperProcess.h"
#include "e2e/VirtualDesktop.h"
#include "e2e/Waiting.h"

namespace mirvane::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kTyped = "Typed by the helper \u00e9t\u00e9";

class RealApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = "/tmp/real_app_" + std::to_string(getpid());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/config");
    helper_ = std::make_unique<HelperProcess>(std::vector<std::string>{"serve"}, desktop().environment());
  }
  void TearDown() override {
    helper_.reset();
    app_.stop();
    std::filesystem::remove_all(folder_);
  }

  static VirtualDesktop& desktop() { return VirtualDesktop::shared(); }

  // Starts the application with its settings in a folder of the test's own, and waits until the
  // element `ready` is on the accessibility bus.
  void start(const std::vector<std::string>& argv, const Json& ready) {
    ASSERT_TRUE(std::filesystem::exists(argv.front())) << argv.front() << " is missing: scripts/setup.sh test installs it";
    auto env = desktop().environment();
    env["XDG_CONFIG_HOME"] = folder_ + "/config";
    env["QT_ACCESSIBILITY"] = "1";
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    app_ = ChildGuard::start(argv, env);
    ASSERT_TRUE(eventually([&] { return found(ready).size() == 1; }, 40s)) << argv.front() << " did not show " << ready.dump();
  }

  Json call(const std::string& method, Json params) {
    Json response = helper_->call(method, params);
    EXPECT_TRUE(response.contains("result")) << method << " " << response.dump();
    return response.value("result", Json::object());
  }
  Json q(Json params) {
    params["pid"] = app_.pid();
    return params;
  }
  Json found(const Json& query) { return call("ax.find", q(query)).value("elements", Json::array()); }
  // Clicks one element and checks the answer says so.
  void click(const Json& query) {
    auto clicked = call("ax.click", q(query));
    EXPECT_EQ(clicked["success"], true) << query.dump() << " " << clicked.dump();
  }

  // What the application shows, read by pyatspi: "role|name|text" lines.
  std::string witnessed() {
    return desktop().run({"/usr/bin/python3", MIRVANE_FIXTURES_DIR "/atspi_witness.py", std::to_string(app_.pid())});
  }
  bool shows(const std::string& line) {
    return eventually([&] { return witnessed().find(line + "\n") != std::string::npos; }, 10s);
  }

  // The largest shown override-redirect window (a popup, not a tooltip) of the process, from
  // xwininfo: left, top, width, height; null when there is none.
  static Json popupOf(int pid) {
    std::string listed = desktop().run(
        {"sh", "-c", "for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                         "); do xwininfo -id $w | grep -E 'Absolute|Width|Height|Override' | awk '{print $NF}' | "
                         "tr '\\n' ' '; echo; done"});
    std::istringstream lines(listed);
    Json largest;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      int left = 0, top = 0, width = 0, height = 0;
      std::string overrideRedirect;
      if (fields >> left >> top >> width >> height >> overrideRedirect && overrideRedirect == "yes" && width > 1 &&
          (largest.is_null() || width * height > largest.value("width", 0) * largest.value("height", 0))) {
        largest = Json{{"left", left}, {"top", top}, {"width", width}, {"height", height}};
      }
    }
    return largest;
  }

  std::string folder_;
  std::unique_ptr<HelperProcess> helper_;
  ChildGuard app_;
};

// GTK 3: Mousepad. Text put into its document and the document saved from its File menu: the
// file on disk holds the text.
TEST_F(RealApplication, Gtk3MousepadSavesTheTypedText) {
  const std::string file = folder_ + "/note.txt";
  std::ofstream(file) << "first draft\n";
  ASSERT_NO_FATAL_FAILURE(start({"/usr/bin/mousepad", file}, {{"controlType", "AXTextArea"}}));
  auto typed = call("ax.type", q({{"controlType", "AXTextArea"}, {"text", kTyped}}));
  EXPECT_EQ(typed["success"], true) << typed.dump();
  click({{"name", "File"}, {"matchMode", "exact"}, {"controlType", "AXMenu"}});
  click({{"name", "Save"}, {"matchMode", "exact"}, {"controlType", "AXMenuItem"}});
  EXPECT_TRUE(eventually([&] { return readFile(file) == kTyped; })) << readFile(file);
}

// GTK 4: GNOME Calculator. Its keys pressed make a sum it shows; its mode is chosen from the
// menu of a menu button, a popover, whose item is found inside the popover's window and pressed.
TEST_F(RealApplication, Gtk4CalculatorComputesAndChangesModeFromItsPopoverMenu) {
  ASSERT_NO_FATAL_FAILURE(start({"/usr/bin/gnome-calculator"}, {{"name", "Basic"}, {"matchMode", "exact"}, {"controlType", "AXButton"}}));
  for (const char* key : {"7", "\u00d7", "6", "="}) {
    SCOPED_TRACE(key);
    click({{"name", std::string(key)}, {"matchMode", "startswith"}, {"controlType", "AXButton"}});
  }
  EXPECT_TRUE(shows("text|GtkSourceView|42")) << witnessed();

  click({{"name", "Basic"}, {"matchMode", "exact"}, {"controlType", "AXButton"}});
  // The popover's window, as the X server has it.
  Json popup;
  ASSERT_TRUE(eventually([&] { return !(popup = popupOf(app_.pid())).is_null(); })) << "no popover window";
  auto item = found({{"name", "Advanced"}, {"matchMode", "exact"}});
  ASSERT_EQ(item.size(), 1u) << item.dump();
  // The item lies inside the popover's own window.
  auto box = item[0]["bboxScreen"];
  EXPECT_GE(box.value("left", -1), popup.value("left", 0)) << box.dump() << popup.dump();
  EXPECT_GE(box.value("top", -1), popup.value("top", 0)) << box.dump() << popup.dump();
  EXPECT_LE(box.value("top", 0) + box.value("height", 0), popup.value("top", 0) + popup.value("height", 0)) << box.dump() << popup.dump();
  click({{"name", "Advanced"}, {"matchMode", "exact"}});
  EXPECT_TRUE(shows("label|Advanced|Advanced")) << witnessed();
}

// Qt 5: FeatherPad. Text put into its document and saved with its tool bar's Save button.
TEST_F(RealApplication, Qt5FeatherPadSavesTheTypedText) {
  const std::string file = folder_ + "/note.txt";
  std::ofstream(file) << "first draft\n";
  ASSERT_NO_FATAL_FAILURE(start({"/usr/bin/featherpad", file}, {{"name", "Save"}, {"matchMode", "exact"}, {"controlType", "AXButton"}}));
  auto typed = call("ax.type", q({{"controlType", "AXTextArea"}, {"text", kTyped}}));
  EXPECT_EQ(typed["success"], true) << typed.dump();
  click({{"name", "Save"}, {"matchMode", "exact"}, {"controlType", "AXButton"}});
  // FeatherPad ends the file with a line end.
  EXPECT_TRUE(eventually([&] { return readFile(file) == kTyped + "\n"; })) << readFile(file);
}

// Qt 6: the Qt 6 configuration tool (Debian 12 has few Qt 6 applications). A check box on a tab
// not shown at first is flipped and applied: the settings file says so.
TEST_F(RealApplication, Qt6ConfigurationToolAppliesAFlippedCheckBox) {
  const std::string settings = folder_ + "/config/qt6ct/qt6ct.conf";
  ASSERT_NO_FATAL_FAILURE(start({"/usr/bin/qt6ct"}, {{"name", "Apply"}, {"matchMode", "exact"}, {"controlType", "AXButton"}}));
  click({{"name", "Apply"}, {"matchMode", "exact"}, {"controlType", "AXButton"}});
  ASSERT_TRUE(eventually([&] { return readFile(settings).find("menus_have_icons=") != std::string::npos; })) << readFile(settings);
  const bool before = readFile(settings).find("menus_have_icons=true") != std::string::npos;
  click({{"name", "Interface"}, {"matchMode", "exact"}});
  click({{"name", "Menus have icons"}, {"matchMode", "exact"}, {"controlType", "AXCheckBox"}});
  click({{"name", "Apply"}, {"matchMode", "exact"}, {"controlType", "AXButton"}});
  const std::string after = std::string("menus_have_icons=") + (before ? "false" : "true");
  EXPECT_TRUE(eventually([&] { return readFile(settings).find(after) != std::string::npos; })) << readFile(settings);
}

}  // namespace
}  // namespace mirvane::e2e
