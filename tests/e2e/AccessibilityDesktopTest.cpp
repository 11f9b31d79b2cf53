// The real helper against a real GTK application over AT-SPI, on the private desktop: finding,
// pressing, refusing, typing and reading elements, and the snapshot hashes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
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

// The fixture application with its event log, and one helper talking to the same desktop.
class AxFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& desktop = VirtualDesktop::shared();
    logPath_ = "/tmp/ax_fixture_" + std::to_string(getpid()) + ".log";
    unlink(logPath_.c_str());
    fixture_ = std::make_unique<ChildGuard>(
        desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--log", logPath_, "--title", "Mirvane Fixture"}));
    helper_ = std::make_unique<HelperProcess>(std::vector<std::string>{"serve"}, desktop.environment());
    ASSERT_TRUE(eventually([] { return readFile(logPath_).find("ready") != std::string::npos; }));
    // The application is on the accessibility bus once a search by its pid finds its window.
    ASSERT_TRUE(eventually([] {
      auto r = helper_->call("ax.find", {{"pid", fixturePid()}, {"name", "Save"}, {"matchMode", "exact"}});
      return r.contains("result") && r["result"]["elements"].size() == 1;
    }));
  }
  static void TearDownTestSuite() {
    helper_.reset();
    fixture_.reset();
    unlink(logPath_.c_str());
  }

  static int fixturePid() { return fixture_->pid(); }
  static Json call(const std::string& method, Json params) {
    Json response = helper_->call(method, params);
    EXPECT_TRUE(response.contains("result")) << method << " " << response.dump();
    return response.value("result", Json::object());
  }
  static Json query(Json params) {
    params["pid"] = fixturePid();
    return params;
  }
  static bool logged(const std::string& line) { return readFile(logPath_).find(line + "\n") != std::string::npos; }
  // What a field holds, as the application last logged it.
  static std::string held(const std::string& id) {
    std::string text = readFile(logPath_), prefix = "changed " + id + "=", value;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      size_t end = text.find('\n', at);
      value = text.substr(at + prefix.size(), end - at - prefix.size());
    }
    return value;
  }
  static bool holds(const std::string& id, const std::string& expected) {
    return eventually([&] { return held(id) == expected; });
  }

  static inline std::string logPath_;
  static inline std::unique_ptr<ChildGuard> fixture_;
  static inline std::unique_ptr<HelperProcess> helper_;
};

TEST_F(AxFixture, FindsByNameRoleAndIdentifier) {
  auto byName = call("ax.find", query({{"name", "save"}}))["elements"];
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(byName[0]["name"], "Save");
  EXPECT_EQ(byName[1]["name"], "Save As");
  EXPECT_EQ(byName[2]["name"], "Autosave");
  EXPECT_EQ(byName[0]["controlType"], "AXButton");
  EXPECT_EQ(byName[0]["automationId"], "saveButton");
  EXPECT_GT(byName[0]["bboxScreen"]["width"].get<int>(), 0);

  auto starts = call("ax.find", query({{"name", "save"}, {"matchMode", "startswith"}}))["elements"];
  EXPECT_EQ(starts.size(), 2u);
  auto checks = call("ax.find", query({{"controlType", "checkbox"}}))["elements"];
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0]["name"], "Remember");
  auto fields = call("ax.find", query({{"controlType", "textfield"}}))["elements"];
  EXPECT_EQ(fields.size(), 3u);
  auto byId = call("ax.find", query({{"automationId", "statusLabel"}}))["elements"];
  ASSERT_EQ(byId.size(), 1u);
  EXPECT_EQ(byId[0]["controlType"], "AXStaticText");

  // The button at the bottom of a chain of 30 containers lies deeper than any search goes.
  EXPECT_TRUE(call("ax.find", query({{"name", "Deep"}}))["elements"].empty());

  auto windows = helper_->call("window.list")["result"]["windows"];
  int64_t handle = 0;
  for (const auto& w : windows) {
    if (w["title"] == "Mirvane Fixture") handle = w["handle"].get<int64_t>();
  }
  ASSERT_NE(handle, 0);
  auto byHandle = call("ax.find", {{"handle", handle}, {"name", "Remember"}})["elements"];
  EXPECT_EQ(byHandle.size(), 1u);
  auto children = call("window.listChildren", {{"handle", handle}, {"maxDepth", 2}})["children"];
  ASSERT_GE(children.size(), 3u);
  EXPECT_EQ(children[0]["depth"], 0);
  EXPECT_EQ(children[1]["title"], "Mirvane Fixture");
  EXPECT_EQ(children[1]["handle"], handle);
}

TEST_F(AxFixture, ValuesOfCheckBoxLabelAndFields) {
  auto check = call("ax.getValue", query({{"automationId", "rememberCheck"}}));
  EXPECT_EQ(check["method"], "axValue");
  EXPECT_EQ(check["value"], "1");
  auto label = call("ax.getValue", query({{"automationId", "statusLabel"}}));
  EXPECT_EQ(label["method"], "axName");
  EXPECT_EQ(label["message"], "AXValue unavailable; returned name/description");
  auto filled = call("ax.getValue", query({{"automationId", "filledField"}}));
  EXPECT_EQ(filled["value"], "Hello");

  auto ambiguous = helper_->call("ax.getValue", query({{"controlType", "textfield"}}));
  ASSERT_TRUE(ambiguous.contains("error"));
  EXPECT_EQ(ambiguous["error"]["code"], 1003);
  EXPECT_EQ(ambiguous["error"]["message"].get<std::string>().rfind("3 elements match.", 0), 0u);
}

TEST_F(AxFixture, ClicksPressAndRefuse) {
  auto pressed = call("ax.click", query({{"automationId", "saveButton"}}));
  EXPECT_EQ(pressed["success"], true) << pressed.dump();
  EXPECT_EQ(pressed["method"], "axPress");
  EXPECT_TRUE(eventually([] { return logged("pressed Save"); }));

  auto disabled = call("ax.click", query({{"name", "Disabled"}}));
  EXPECT_EQ(disabled["method"], "not_clickable");
  EXPECT_EQ(disabled["message"], "not_clickable: disabled. The element was not clicked.");

  auto covered = call("ax.click", query({{"name", "Covered"}}));
  EXPECT_EQ(covered["method"], "not_clickable") << covered.dump();
  EXPECT_EQ(covered["message"], "not_clickable: occluded. The element was not clicked.");
  EXPECT_FALSE(logged("pressed Covered"));
  auto forced = call("ax.click", query({{"name", "Covered"}, {"allowOccluded", true}}));
  EXPECT_EQ(forced["method"], "axPress");
  EXPECT_TRUE(eventually([] { return logged("pressed Covered"); }));

  auto ambiguous = call("ax.click", query({{"name", "save"}, {"controlType", "button"}}));
  EXPECT_EQ(ambiguous["method"], "ambiguous");
  EXPECT_EQ(ambiguous["message"], "3 elements match. Pass index to choose one.");
}

TEST_F(AxFixture, AxTypeSetsValuesOrClicksAndTypes) {
  for (std::string text : {"plain ascii", "café déjà", "안녕하세요"}) {
    SCOPED_TRACE(text);
    auto typed = call("ax.type", query({{"automationId", "emptyField"}, {"text", text}}));
    EXPECT_EQ(typed["method"], "axSetValue");
    EXPECT_EQ(typed["value"], text);
    EXPECT_TRUE(holds("emptyField", text)) << held("emptyField");
  }
  call("ax.type", query({{"automationId", "emptyField"}, {"text", ""}}));

  // The locked field takes only typed text: the value write is refused, so the field is clicked
  // and the text typed, by keystrokes, or by pasting for Korean.
  auto keys = call("ax.type", query({{"automationId", "lockedField"}, {"text", "typed é"}}));
  EXPECT_EQ(keys["success"], true) << keys.dump();
  EXPECT_EQ(keys["method"], "keys");
  // Two clicks on one spot in quick succession are a double click, which selects a word.
  std::this_thread::sleep_for(600ms);
  auto korean = call("ax.type", query({{"automationId", "lockedField"}, {"text", "한글"}}));
  EXPECT_EQ(korean["success"], true) << korean.dump();
  EXPECT_EQ(korean["method"], "paste");
  EXPECT_EQ(korean["value"], "typed é한글");
  EXPECT_TRUE(holds("lockedField", "typed é한글")) << held("lockedField");
}

TEST_F(AxFixture, KeyboardTypeByEachMethodReadsBack) {
  call("clipboard.setText", {{"text", "kept on the clipboard"}});
  for (std::string method : {"set_value", "keys", "paste", "auto"}) {
    for (std::string text : {"plain ascii", "café déjà", "안녕하세요"}) {
      SCOPED_TRACE(method + " " + text);
      call("ax.type", query({{"automationId", "emptyField"}, {"text", ""}}));
      call("ax.click", query({{"automationId", "emptyField"}}));
      auto typed = call("keyboard.type", {{"text", text}, {"method", method}});
      EXPECT_EQ(typed["matched"], true) << typed.dump();
      EXPECT_EQ(typed["readback"], text);
      EXPECT_TRUE(holds("emptyField", text)) << held("emptyField");
    }
  }
  EXPECT_EQ(call("clipboard.getText", Json::object())["text"], "kept on the clipboard");

  // Inserting at the caret of a field holding text: keystrokes land after the click point.
  call("ax.click", query({{"automationId", "filledField"}}));
  auto inserted = call("keyboard.type", {{"text", "!"}, {"method", "keys"}});
  EXPECT_EQ(inserted["reason"], "ax_value") << inserted.dump();
  EXPECT_EQ(inserted["readback"], "Hello!");
  EXPECT_TRUE(holds("filledField", "Hello!")) << held("filledField");
  // An explicit value write into that field without replace inserts at the caret too.
  auto setValue = call("keyboard.type", {{"text", "?"}, {"method", "set_value"}});
  EXPECT_EQ(setValue["readback"], "Hello!?") << setValue.dump();
  auto replaced = call("keyboard.type", {{"text", "Hello"}, {"method", "set_value"}, {"replace", true}});
  EXPECT_EQ(replaced["matched"], true);
  EXPECT_TRUE(holds("filledField", "Hello")) << held("filledField");

  // A focused button is not a text target (a press does not focus it; a click does).
  auto button = call("ax.find", query({{"automationId", "autosaveButton"}}))["elements"].at(0);
  call("mouse.click", {{"x", button["centerScreenX"]}, {"y", button["centerScreenY"]}});
  ASSERT_TRUE(eventually([] { return call("observation.snapshot", Json::object())["focusedType"] == "AXButton"; }));
  auto refused = call("keyboard.type", {{"text", "x"}});
  EXPECT_EQ(refused, (Json{{"ok", false},
                           {"verified", false},
                           {"reason", "no_focused_text"},
                           {"message", "Focused element is AXButton. Focus a text field, then retry."}}));
}

TEST_F(AxFixture, SnapshotHashesFollowChanges) {
  call("ax.click", query({{"automationId", "filledField"}}));
  auto first = call("observation.snapshot", Json::object());
  EXPECT_EQ(first["pid"], fixturePid());
  EXPECT_EQ(first["title"], "Mirvane Fixture");
  EXPECT_EQ(first["focusedType"], "AXTextField");
  EXPECT_EQ(first["value"], "Hello");
  EXPECT_EQ(first["treeHash"], first["targetTreeHash"]);
  EXPECT_FALSE(first["treeHash"].get<std::string>().empty());
  auto again = call("observation.snapshot", Json::object());
  EXPECT_EQ(again["treeHash"], first["treeHash"]);
  EXPECT_EQ(again["windowListHash"], first["windowListHash"]);

  // Pressing Save renames the status label, which is among the first 200 elements.
  call("ax.click", query({{"automationId", "saveButton"}}));
  ASSERT_TRUE(eventually([&] { return call("observation.snapshot", Json::object())["treeHash"] != first["treeHash"]; }));

  // The pixels around a point: the same while nothing there changes, different once text fills
  // the empty field under it.
  auto field = call("ax.find", query({{"automationId", "emptyField"}}))["elements"].at(0);
  Json probe{{"x", field["bboxScreen"]["left"].get<int>() + 30}, {"y", field["centerScreenY"]}};
  auto before = call("observation.snapshot", probe)["pixelHash"];
  EXPECT_FALSE(before.get<std::string>().empty());
  EXPECT_EQ(call("observation.snapshot", probe)["pixelHash"], before);
  call("ax.type", query({{"automationId", "emptyField"}, {"text", "WWWWWWWWWWWW"}}));
  EXPECT_TRUE(eventually([&] { return call("observation.snapshot", probe)["pixelHash"] != before; }));
  call("ax.type", query({{"automationId", "emptyField"}, {"text", ""}}));

  // Another window appears: the window list hash changes.
  auto other = VirtualDesktop::shared().launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "Second"});
  ASSERT_TRUE(eventually(
      [&] { return call("observation.snapshot", Json::object())["windowListHash"] != first["windowListHash"]; }));
}

// The focused element follows the focus as it moves between fields and back: a focus that was
// learnt earlier is never answered once another element holds it.
TEST_F(AxFixture, SnapshotFollowsTheFocus) {
  for (const char* field : {"emptyField", "filledField", "emptyField", "filledField"}) {
    call("ax.click", query({{"automationId", field}}));
    auto expected = call("ax.getValue", query({{"automationId", field}}))["value"];
    ASSERT_TRUE(eventually([&] { return call("observation.snapshot", Json::object())["value"] == expected; }, 3s))
        << field;
    EXPECT_EQ(call("observation.snapshot", Json::object())["focusedType"], "AXTextField");
  }
}

// A fresh helper finds the focus and reads the first elements of the tree without taking the
// application's whole tree, asking the window for its focused element: its first snapshot must
// answer what a helper that keeps the tree answers, for a focused field and a focused button. The
// button's role is also the one a refused typing names, which reads the focus element by element.
TEST_F(AxFixture, FirstSnapshotOfAFreshHelperAgreesWithTheKeptTree) {
  for (const char* id : {"filledField", "autosaveButton"}) {
    bool field = std::string(id) == "filledField";
    auto element = call("ax.find", query({{"automationId", id}}))["elements"].at(0);
    call("mouse.click", {{"x", element["centerScreenX"]}, {"y", element["centerScreenY"]}});
    const char* type = field ? "AXTextField" : "AXButton";
    ASSERT_TRUE(eventually([&] { return call("observation.snapshot", Json::object())["focusedType"] == type; })) << id;
    auto kept = call("observation.snapshot", Json::object());
    if (field) {
      EXPECT_EQ(kept["value"], call("ax.getValue", query({{"automationId", id}}))["value"]);
    } else {
      EXPECT_EQ(kept["focusedName"], "Autosave");
    }
    HelperProcess fresh({"serve"}, VirtualDesktop::shared().environment());
    auto first = fresh.call("observation.snapshot")["result"];
    for (const char* key : {"pid", "title", "focusedName", "focusedType", "value", "treeHash", "targetTreeHash",
                            "windowListHash"}) {
      EXPECT_EQ(first[key], kept[key]) << id << " " << key;
    }
  }
  EXPECT_EQ(call("keyboard.type", {{"text", "x"}})["message"], "Focused element is AXButton. Focus a text field, then retry.");
}

// The helper keeps each application's tree between requests and reads again only what the
// application said changed. After rows come, move and go and labels are renamed, what it answers
// must equal what a helper started afresh reads: the tree hash, and every element of a full
// listing.
TEST_F(AxFixture, KeptTreeAgreesWithAFreshReading) {
  auto listing = [](HelperProcess& helper) {
    Json names = Json::array();
    auto listed = helper.call("ax.list", query({{"maxResults", 5000}}))["result"];
    for (const auto& e : listed["elements"]) names.push_back(e["role"].get<std::string>() + "|" + e["name"].get<std::string>());
    return names;
  };
  // A helper asked for nothing but snapshots reads the first elements without taking the whole
  // tree, and takes it while it waits for requests: it must stay as current as the others.
  HelperProcess snapshotsOnly({"serve"}, VirtualDesktop::shared().environment());
  auto agreesWithFresh = [&](const char* stage) {
    HelperProcess fresh({"serve"}, VirtualDesktop::shared().environment());
    auto expected = fresh.call("observation.snapshot")["result"]["treeHash"];
    EXPECT_EQ(call("observation.snapshot", Json::object())["treeHash"], expected) << stage;
    EXPECT_EQ(snapshotsOnly.call("observation.snapshot")["result"]["treeHash"], expected) << stage;
    EXPECT_EQ(listing(*helper_), listing(fresh)) << stage;
  };
  // Signals are not queued: each one is sent once the fixture logged the previous change.
  auto change = [&](int signal, const std::string& logLine) {
    auto count = [&] {
      std::string log = readFile(logPath_);
      size_t n = 0;
      for (size_t at = log.find(logLine + "\n"); at != std::string::npos; at = log.find(logLine + "\n", at + 1)) ++n;
      return n;
    };
    size_t before = count();
    kill(fixturePid(), signal);
    ASSERT_TRUE(eventually([&] { return count() > before; })) << logLine;
  };
  auto start = call("observation.snapshot", Json::object())["treeHash"];
  EXPECT_EQ(snapshotsOnly.call("observation.snapshot")["result"]["treeHash"], start);
  listing(*helper_);

  change(SIGUSR1, "row-added 1");
  change(SIGUSR1, "row-added 2");
  change(SIGUSR2, "row-removed 2");
  call("ax.click", query({{"automationId", "saveButton"}}));
  agreesWithFresh("a row added, another added and removed, a label renamed");
  EXPECT_NE(call("observation.snapshot", Json::object())["treeHash"], start);
  EXPECT_EQ(call("ax.find", query({{"name", "Row 1 action"}, {"matchMode", "exact"}}))["elements"].size(), 1u);

  // Names changed and the row moved up among its siblings, their number the same.
  change(SIGHUP, "row-renamed 1");
  agreesWithFresh("a row renamed and moved");
  EXPECT_EQ(call("ax.find", query({{"name", "Renamed 1 action"}, {"matchMode", "exact"}}))["elements"].size(), 1u);

  // More new elements than are worth reading one by one.
  change(SIGWINCH, "row-added 2");
  agreesWithFresh("a row of many labels added");
  EXPECT_EQ(call("ax.find", query({{"name", "Bulk 2.299"}, {"matchMode", "exact"}}))["elements"].size(), 1u);

  change(SIGUSR2, "row-removed 2");
  change(SIGUSR2, "row-removed 1");
  agreesWithFresh("every row removed");
  EXPECT_TRUE(call("ax.find", query({{"name", "Renamed 1 action"}, {"matchMode", "exact"}}))["elements"].empty());
}

// A long list of labels reordered with no name changed and nothing added or removed: a helper
// that kept the tree lists them in the new order, as a fresh helper does.
TEST(AxKeptTree, ReorderedLabelsAreListedInTheirNewOrder) {
  auto& desktop = VirtualDesktop::shared();
  std::string log = "/tmp/ax_reorder_" + std::to_string(getpid()) + ".log";
  unlink(log.c_str());
  auto app = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "Reordered", "--elements", "100", "--log", log});
  int pid = app.pid();
  auto labels = [&](HelperProcess& helper) {
    std::vector<std::string> names;
    auto r = helper.call("ax.list", {{"pid", pid}, {"name", "Item "}, {"maxResults", 200}});
    for (const auto& e : r["result"]["elements"]) names.push_back(e["name"].get<std::string>());
    return names;
  };
  HelperProcess kept({"serve"}, desktop.environment());
  ASSERT_TRUE(eventually([&] { return labels(kept).size() == 100; }));
  // Read twice: the second reading is the kept tree's.
  EXPECT_EQ(labels(kept).front(), "Item 0");
  kill(pid, SIGINT);
  ASSERT_TRUE(eventually([&] { return readFile(log).find("labels-reversed") != std::string::npos; }));
  auto reordered = labels(kept);
  ASSERT_EQ(reordered.size(), 100u);
  EXPECT_EQ(reordered[0], "Item 69");
  EXPECT_EQ(reordered[69], "Item 0");
  EXPECT_EQ(reordered[70], "Item 70");
  HelperProcess fresh({"serve"}, desktop.environment());
  EXPECT_EQ(reordered, labels(fresh));
  unlink(log.c_str());
}

// An application that goes away leaves stale elements and missing processes: answers, not hangs.
TEST(AxFixtureLifetime, QuitApplicationGivesAnswersNotHangs) {
  auto& desktop = VirtualDesktop::shared();
  auto app = desktop.launch({MIRVANE_FIXTURES_BIN_DIR "/ax_fixture", "--title", "Short Lived", "--elements", "3000"});
  HelperProcess helper({"serve"}, desktop.environment());
  int pid = app.pid();
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    auto r = helper.call("ax.find", {{"pid", pid}, {"name", "Save"}, {"matchMode", "exact"}});
    seen = r.contains("result") && r["result"]["elements"].size() == 1;
    if (!seen) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(seen);
  // Thousands of matches: the list stops at its limits.
  auto many = helper.call("ax.list", {{"pid", pid}, {"name", "item"}, {"maxResults", 500}})["result"];
  EXPECT_EQ(many["count"], 200);
  EXPECT_EQ(many["total"], 3000);
  EXPECT_EQ(many["truncated"], true);
  // In tree order, each with its own box: the labels in view stack downward one under the other
  // (those scrolled out of view have no place on screen).
  auto listed = many["elements"];
  ASSERT_EQ(listed.size(), 200u);
  int stacked = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i]["name"], "Item " + std::to_string(i));
    int top = listed[i]["bboxScreen"]["top"].get<int>();
    int previous = i > 0 ? listed[i - 1]["bboxScreen"]["top"].get<int>() : 0;
    if (i > 0 && top > 0 && previous > 0) {
      EXPECT_GT(top, previous) << i;
      ++stacked;
    }
  }
  EXPECT_GE(stacked, 2);

  // Quit the application while a walk over its tree is running.
  helper.writeRaw(Json{{"jsonrpc", "2.0"}, {"id", 99}, {"method", "ax.list"}, {"params", {{"pid", pid}}}}.dump() + "\n");
  std::this_thread::sleep_for(30ms);
  app.stop();
  auto line = helper.readLine(20s);
  ASSERT_TRUE(line.has_value());
  auto answer = Json::parse(*line);
  EXPECT_EQ(answer["id"], 99);
  if (answer.contains("result")) {
    // The walk finished before the application went: a consistent page of its elements.
    const Json& page = answer["result"];
    EXPECT_EQ(page["count"], page["elements"].size()) << *line;
    EXPECT_GE(page["total"], page["count"]) << *line;
    EXPECT_GT(page["count"], 0) << *line;
  } else {
    // The application went while it was read: told as such (not found, or it did not answer),
    // never an internal error.
    ASSERT_TRUE(answer.contains("error")) << *line;
    const Json& code = answer["error"]["code"];
    EXPECT_TRUE(code == 1002 || code == 1003) << *line;
  }
  auto after = helper.call("ax.find", {{"pid", pid}, {"name", "Save"}});
  ASSERT_TRUE(after.contains("result"));
  EXPECT_TRUE(after["result"]["elements"].empty());
}

}  // namespace
}  // namespace mirvane::e2e
