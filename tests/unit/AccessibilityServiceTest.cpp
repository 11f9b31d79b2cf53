// Element records, search roots, walks, matching, clicking, values and hashes on the fake desktop.
#include <gtest/gtest.h>

#include "platform/fake/FakeDesktop.h"
#include "router/HelperRouter.h"
#include "rpc/HelperError.h"
#include "services/accessibility/AccessibilityService.h"

namespace mirvane {
namespace {

using fake::FakeElementPtr;
using fake::FakeWindowServer;

// One display, the application Mail (pid 42) in front with its window Inbox (handle 100), and a
// second application Notes (pid 7) whose window lies elsewhere.
struct AxDesk {
  fake::FakeDesktop desktop;
  FakeElementPtr mail, inbox, toolbar, save, saveAs, autosave, field;

  AxDesk() {
    desktop.screens.setOneMainScreen(Rect{0, 0, 1920, 1080});
    desktop.windowServer.windows = {FakeWindowServer::window(100, 42, "Mail", "Inbox", 0, 0, 800, 600),
                                    FakeWindowServer::window(200, 7, "Notes", "Notes", 900, 0, 400, 400)};
    desktop.workspace.apps = {{RunningApplication{42, "com.example.mail", "Mail"}},
                              {RunningApplication{7, "com.example.notes", "Notes"}}};
    desktop.workspace.frontPid = 42;

    auto& ax = desktop.accessibility;
    mail = ax.addApplication(42, "Mail");
    inbox = ax.addChild(mail, "AXWindow", "Inbox");
    inbox->box(0, 0, 800, 600);
    toolbar = ax.addChild(inbox, "AXToolbar");
    save = ax.addChild(toolbar, "AXButton", "Save");
    save->box(10, 10, 80, 20).pressable();
    save->set("AXIdentifier", std::string("saveButton"));
    saveAs = ax.addChild(toolbar, "AXPopUpButton", "Save As");
    saveAs->box(100, 10, 80, 20).pressable();
    autosave = ax.addChild(toolbar, "AXCheckBox", "Autosave");
    autosave->box(200, 10, 80, 20).pressable();
    autosave->set("AXValue", AxNumber{1, true});
    field = ax.addChild(inbox, "AXTextField");
    field->box(10, 100, 300, 24);
    field->set("AXDescription", std::string("Subject"));
  }

  AccessibilityService service() { return AccessibilityService(desktop.platform()); }
  // An element method through its row, which reads the request and holds the defaults.
  Json call(const std::string& method, Json params) {
    return HelperRouter(desktop.platform()).dispatch(method, Params(std::move(params)));
  }
  std::vector<Json> find(Json params) { return call("ax.find", std::move(params))["elements"]; }
};

// A search root as the element methods' rows read it; the rest of the query plays no part.
ElementQuery rootQuery(const Json& object) {
  Params p(object);
  return ElementQuery{p.integer("handle"), p.integer("pid"), p.optionalString("title"), "", "", {}, {}, 0};
}

std::vector<std::string> names(const std::vector<Json>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r["name"].get<std::string>());
  return out;
}

TEST(AccessibilityElements, NameComesFromTitleEvenWhenEmptyAndBoxesRoundHalvesAway) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  auto emptyTitle = ax.addChild(d.inbox, "AXGroup", "");
  emptyTitle->set("AXDescription", std::string("ignored"));
  emptyTitle->box(10.5, 20.4, 7, 5);
  auto noTitle = ax.addChild(d.inbox, "AXGroup");
  noTitle->set("AXDescription", std::string("described"));
  noTitle->box(-10.5, -0.5, 7.5, 0);

  AxElements elements(ax);
  auto a = elements.info(emptyTitle).toJson();
  EXPECT_EQ(a["name"], "");
  EXPECT_EQ(a["bboxScreen"], (Json{{"left", 11}, {"top", 20}, {"width", 7}, {"height", 5}, {"centerX", 14},
                                   {"centerY", 22}}));
  EXPECT_EQ(a["rect"], a["bboxScreen"]);
  EXPECT_EQ(a["className"], "");
  auto b = elements.info(noTitle).toJson();
  EXPECT_EQ(b["name"], "described");
  EXPECT_EQ(b["bboxScreen"]["left"], -11);
  EXPECT_EQ(b["bboxScreen"]["top"], -1);
  EXPECT_EQ(b["bboxScreen"]["width"], 8);
  EXPECT_EQ(b["centerScreenX"], -7);  // -11 + 8/2
  auto c = elements.info(d.save).toJson();
  EXPECT_EQ(c["controlType"], "AXButton");
  EXPECT_EQ(c["role"], "AXButton");
  EXPECT_EQ(c["automationId"], "saveButton");
  EXPECT_EQ(c["identifier"], "saveButton");
  EXPECT_EQ(c.size(), 10u);
}

TEST(AccessibilityElements, ValueTextOfStringsNumbersAndLists) {
  AxDesk d;
  AxElements elements(d.desktop.accessibility);
  auto node = d.field;
  struct Case {
    AxValue value;
    std::optional<std::string> text;
  } cases[] = {
      {std::string(""), ""},           {AxNumber{1, true}, "1"},       {AxNumber{42, true}, "42"},
      {AxNumber{0.5, false}, "0.5"},   {AxTextList{{"a", "b"}}, "a b"}, {AxOther{""}, std::nullopt},
      {std::monostate{}, std::nullopt},
  };
  for (const auto& c : cases) {
    node->attributes["AXValue"] = c.value;
    EXPECT_EQ(elements.valueText(node), c.text);
  }
}

TEST(AccessibilityRoots, HandleTitlePidAndFrontmost) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  auto svc = d.service();
  auto notes = ax.addApplication(7, "Notes");
  auto other = ax.addChild(notes, "AXWindow", "Scratch");
  auto notesWindow = ax.addChild(notes, "AXWindow", "Notes - Edited");

  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery({{"handle", 100}})), d.inbox));
  // The record title is matched by case-insensitive containment, after trimming.
  d.desktop.windowServer.windows[1].name = "  notes  ";
  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery({{"handle", 200}})), notesWindow));
  // No accessibility window matches: the application's first window.
  d.desktop.windowServer.windows[1].name = "Elsewhere";
  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery({{"handle", 200}})), other));
  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery({{"title", "Inbox"}})), d.inbox));
  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery(Json::object())), d.inbox));
  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery({{"pid", 7}})), other));

  // A process without listed windows is searched from its application element, never failing.
  auto hidden = ax.addApplication(9, "Daemon");
  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery({{"pid", 9}})), hidden));
  // An application without accessibility windows is its own root.
  ax.remove(d.inbox);
  EXPECT_TRUE(ax.isEqual(svc.rootElement(rootQuery({{"handle", 100}})), d.mail));

  for (const auto& bad : {Json{{"handle", 555}}, Json{{"title", "Nowhere"}}}) {
    try {
      svc.rootElement(rootQuery(bad));
      ADD_FAILURE() << bad.dump();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), 1002);
      EXPECT_EQ(e.errorDescription(), "Window not found");
    }
  }
}

TEST(AccessibilityWalk, ListChildrenDepthsHandleAndTheLimitThatStopsDescentOnly) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  auto svc = d.service();
  auto shallow = svc.listChildren(100, 0);
  ASSERT_EQ(shallow.size(), 2u);  // the application and its window
  EXPECT_EQ(shallow[0]["depth"], 0);
  EXPECT_EQ(shallow[0]["title"], "Mail");
  EXPECT_EQ(shallow[1], (Json{{"handle", 100},
                              {"className", ""},
                              {"title", "Inbox"},
                              {"depth", 1},
                              {"rect", {{"left", 0}, {"top", 0}, {"width", 800}, {"height", 600}, {"centerX", 400},
                                        {"centerY", 300}}}}));
  EXPECT_EQ(svc.listChildren(100, -3), shallow);

  // 250 leaves under one group, then a sibling group with a child: past 200 records the walk
  // still appends the elements due (the later leaves, then the sibling group) but descends no more.
  auto big = ax.addChild(d.inbox, "AXGroup", "Big");
  for (int i = 0; i < 250; ++i) ax.addChild(big, "AXStaticText", "t" + std::to_string(i));
  auto after = ax.addChild(d.inbox, "AXGroup", "After");
  ax.addChild(after, "AXButton", "Hidden");
  auto all = svc.listChildren(100, 10);
  std::vector<std::string> list;
  for (const auto& record : all) list.push_back(record["title"].get<std::string>());
  EXPECT_EQ(std::count(list.begin(), list.end(), "After"), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), "Hidden"), 0);
  // Every sibling still due is visited: 8 records before the leaves, all 250 leaves, then "After".
  EXPECT_EQ(all.size(), 259u);
  for (const auto& record : all) EXPECT_EQ(record["handle"], 100);

  d.desktop.accessibility.trusted = false;
  try {
    svc.listChildren(100, 1);
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), 1001);
    EXPECT_EQ(e.errorDescription(), "Accessibility permission is required.");
    EXPECT_EQ((*e.data())["permission"], "Accessibility");
  }
}

TEST(AccessibilityMatching, ModesControlTypesAndIdentifiers) {
  AxDesk d;
  struct Case {
    Json query;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"name", "save"}}, {"Save", "Save As", "Autosave"}},
      {{{"name", "SAVE"}, {"matchMode", "StartsWith"}}, {"Save", "Save As"}},
      {{{"name", "save"}, {"matchMode", "EXACT"}}, {"Save"}},
      {{{"name", "save"}, {"matchMode", "prefix"}}, {"Save", "Save As", "Autosave"}},
      {{{"controlType", "button"}}, {"Save", "Save As"}},
      {{{"controlType", "Check_Box"}}, {"Autosave"}},
      {{{"controlType", ""}}, {}},
      {{{"automationId", "saveButton"}}, {"Save"}},
      {{{"name", "save"}, {"automationId", ""}}, {"Save As", "Autosave"}},
      {{{"name", "save"}, {"maxResults", 2}}, {"Save", "Save As"}},
      {{{"name", "save"}, {"maxResults", 0}}, {}},
      {{{"name", "subject"}}, {"Subject"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.dump());
    EXPECT_EQ(names(d.find(Json(c.query))), c.expected);
  }
  // Names compare composed and case-folded on both sides, whatever form either side comes in.
  auto decomposed = d.desktop.accessibility.addChild(d.inbox, "AXMenuItem", "Cafe\u0301 Menu");
  auto composed = d.desktop.accessibility.addChild(d.inbox, "AXMenuItem", "Stra\u00dfe");
  for (const char* query : {"caf\u00e9 menu", "CAFE\u0301", "strasse", "STRASSE"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(d.find(Json({{"name", query}})).size(), 1u);
  }
  EXPECT_EQ(d.find(Json({{"name", "caf\u00e9 menu"}, {"matchMode", "exact"}})).size(), 1u);
  d.desktop.accessibility.remove(decomposed);
  d.desktop.accessibility.remove(composed);
  // A name padded for the shortcut shown beside it (GTK 3 menu items) matches without its padding.
  auto padded = d.desktop.accessibility.addChild(d.inbox, "AXMenuItem", "Reload      ");
  for (const char* mode : {"exact", "startswith", "contains"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(d.find(Json({{"name", "Reload"}, {"matchMode", mode}})).size(), 1u);
  }
  EXPECT_TRUE(d.find(Json({{"name", "Reload "}, {"matchMode", "exact"}})).empty());
  d.desktop.accessibility.remove(padded);

  // No criteria: everything in walk order, the root first.
  auto all = names(d.find(Json(Json::object())));
  EXPECT_EQ(all, (std::vector<std::string>{"Inbox", "", "Save", "Save As", "Autosave", "Subject"}));
  EXPECT_TRUE(AccessibilityService::controlMatches("AXRadioButton", "radio_button"));
  EXPECT_FALSE(AccessibilityService::controlMatches("", "button"));
}

// GTK 4 gives each button (and check box, and row) a label child of its name: the label is the
// control's own text, so a search by name finds the control once. A label elsewhere, or one asked
// for by its role, is found as itself.
TEST(AccessibilityMatching, AControlsOwnLabelIsNotASecondMatch) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  ax.addChild(d.save, "AXStaticText", "Save")->box(10, 10, 80, 20);
  auto send = ax.addChild(d.toolbar, "AXButton", "Send");
  send->box(300, 10, 80, 20).pressable();
  ax.addChild(send, "AXImage", "icon");
  ax.addChild(send, "AXStaticText", "Send")->box(300, 10, 80, 20);
  auto heading = ax.addChild(d.inbox, "AXStaticText", "Save");
  heading->box(10, 200, 80, 20);
  EXPECT_EQ(names(d.find({{"name", "Save"}, {"matchMode", "exact"}})), (std::vector<std::string>{"Save", "Save"}));
  EXPECT_EQ(d.find({{"name", "Save"}, {"matchMode", "exact"}})[1]["bboxScreen"]["top"], 200);
  EXPECT_EQ(d.find({{"name", "Send"}, {"matchMode", "exact"}}).size(), 1u);
  EXPECT_EQ(d.find({{"name", "Save"}, {"matchMode", "exact"}, {"controlType", "AXStaticText"}}).size(), 2u);
  auto clicked = d.call("ax.click", {{"name", "Save"}, {"matchMode", "exact"}, {"controlType", "AXButton"}});
  EXPECT_EQ(clicked["success"], true) << clicked.dump();
}

TEST(AccessibilityMatching, SearchStopsTwentyFiveLevelsBelowTheRoot) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  auto parent = d.inbox;
  for (int level = 1; level <= 30; ++level) parent = ax.addChild(parent, "AXGroup", "level" + std::to_string(level));
  auto found = names(d.find(Json({{"name", "level"}, {"maxResults", 100}})));
  EXPECT_EQ(found.size(), 25u);
  EXPECT_EQ(found.back(), "level25");
}

TEST(AccessibilityMatching, ListPagesAndCapsTheTotal) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  for (int i = 0; i < 5100; ++i) ax.addChild(d.toolbar, "AXStaticText", "row");
  auto one = d.call("ax.list", Json({{"name", "row"}, {"maxResults", 0}}));
  EXPECT_EQ(one["count"], 1);
  EXPECT_EQ(one["elements"].size(), 1u);
  EXPECT_EQ(one["total"], 5000);
  EXPECT_EQ(one["truncated"], true);
  EXPECT_EQ(d.call("ax.list", Json({{"name", "row"}, {"maxResults", 500}}))["count"], 200);
  EXPECT_EQ(d.call("ax.list", Json({{"name", "row"}}))["count"], 100);
  auto few = d.call("ax.list", Json({{"name", "save"}, {"maxResults", 3}}));
  EXPECT_EQ(few["count"], 3);
  EXPECT_EQ(few["total"], 3);
  EXPECT_EQ(few["truncated"], false);
  EXPECT_EQ(few.size(), 4u);
}

// An application that quits in the middle of a walk leaves a partial list, which says so.
TEST(AccessibilityMatching, AListCutShortByTheApplicationQuittingSaysSo) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  for (int i = 0; i < 50; ++i) ax.addChild(d.toolbar, "AXStaticText", "row");
  auto whole = d.call("ax.list", Json({{"pid", 42}, {"name", "row"}}));
  EXPECT_EQ(whole["total"], 50);
  EXPECT_EQ(whole["truncated"], false);
  EXPECT_FALSE(whole.contains("message"));
  int reads = 0;
  ax.afterRead = [&] {
    if (++reads == 200) ax.remove(d.mail);
  };
  auto cut = d.call("ax.list", Json({{"pid", 42}, {"name", "row"}}));
  ax.afterRead = nullptr;
  EXPECT_LT(cut["total"].get<int>(), 50) << cut.dump();
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_EQ(cut["message"], "The application went away during the walk: the list holds what was read before it quit.");
}

TEST(AccessibilityMatching, FindFirstElementErrorsSayHowToNarrow) {
  AxDesk d;
  struct Case {
    Json query;
    int code;
    std::string message;
  } cases[] = {
      {{{"name", "nothing"}}, 1002, "Element not found"},
      {{{"name", "nothing"}, {"index", 0}}, 1002, "index 0 is outside 0..0"},
      {{{"controlType", "button"}, {"index", 2}}, 1002, "index 2 is outside 0..1"},
      {{{"controlType", "button"}, {"index", -1}}, 1002, "index -1 is outside 0..1"},
      {{{"controlType", "button"}},
       1003,
       "2 elements match. Pass automationId, controlType, or index. [0] controlType=AXButton automationId=saveButton "
       "\"Save\"; [1] controlType=AXPopUpButton automationId=(none) \"Save As\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.dump());
    try {
      d.call("ax.getValue", Json(c.query));
      ADD_FAILURE();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.errorDescription(), c.message);
    }
  }
  EXPECT_EQ(d.call("ax.getValue", Json({{"controlType", "button"}, {"index", 1}}))["element"]["name"], "Save As");
}

TEST(AccessibilityValues, NumbersNamesAndEmptyStrings) {
  AxDesk d;
  auto check = d.call("ax.getValue", Json({{"name", "Autosave"}}));
  EXPECT_EQ(check["method"], "axValue");
  EXPECT_EQ(check["value"], "1");
  auto label = d.call("ax.getValue", Json({{"name", "Save"}, {"matchMode", "exact"}}));
  EXPECT_EQ(label, (Json{{"success", true},
                         {"method", "axName"},
                         {"value", "Save"},
                         {"message", "AXValue unavailable; returned name/description"},
                         {"element", AxElements(d.desktop.accessibility).info(d.save).toJson()}}));
  d.field->set("AXValue", std::string(""));
  auto empty = d.call("ax.getValue", Json({{"name", "Subject"}}));
  EXPECT_EQ(empty["method"], "axValue");
  EXPECT_EQ(empty["value"], "");
  // A password field reads as "" or bullets whatever it holds: it says its value cannot be read.
  d.field->set("AXValue", std::string("\u2022\u2022\u2022"));
  d.field->set("AXSubrole", std::string("AXSecureTextField"));
  auto secret = d.call("ax.getValue", Json({{"name", "Subject"}}));
  EXPECT_EQ(secret["success"], false) << secret.dump();
  EXPECT_EQ(secret["method"], "secure_text");
  EXPECT_FALSE(secret.contains("value")) << secret.dump();
  EXPECT_EQ(secret["message"], "The element is a password field: its value cannot be read.");
}

TEST(AccessibilityClick, PressesOrRefusesWithTheReason) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;

  auto pressed = d.call("ax.click", Json({{"name", "Save"}, {"matchMode", "exact"}}));
  EXPECT_EQ(pressed["success"], true);
  EXPECT_EQ(pressed["method"], "axPress");
  EXPECT_EQ(pressed["centerScreenX"], 50);
  EXPECT_EQ(pressed["centerScreenY"], 20);
  ASSERT_EQ(ax.actions.size(), 2u);
  EXPECT_EQ(ax.actions[0].action, "AXScrollToVisible");
  EXPECT_EQ(ax.actions[1].action, "AXPress");

  ax.actions.clear();
  auto ambiguous = d.call("ax.click", Json({{"controlType", "button"}}));
  EXPECT_EQ(ambiguous, (Json{{"success", false},
                             {"method", "ambiguous"},
                             {"message", "2 elements match. Pass index to choose one."}}));
  EXPECT_TRUE(ax.actions.empty());
  EXPECT_EQ(d.call("ax.click", Json({{"controlType", "button"}, {"index", 2}}))["message"], "index 2 is outside 0..1");
  EXPECT_EQ(d.call("ax.click", Json({{"name", "nothing"}})),
            (Json{{"success", false}, {"method", "not_found"}, {"message", "Element not found."}}));

  d.save->attributes["AXEnabled"] = false;
  auto disabled = d.call("ax.click", Json({{"automationId", "saveButton"}}));
  EXPECT_EQ(disabled["method"], "not_clickable");
  EXPECT_EQ(disabled["message"], "not_clickable: disabled. The element was not clicked.");
  EXPECT_EQ(disabled["element"]["name"], "Save");
  d.save->attributes.erase("AXEnabled");

  // Another application's window covers the button.
  auto& notes = *ax.addApplication(7, "Notes");
  auto cover = ax.addChild(ax.application(7), "AXWindow", "Cover");
  cover->box(0, 0, 120, 60);
  (void)notes;
  auto occluded = d.call("ax.click", Json({{"automationId", "saveButton"}}));
  EXPECT_EQ(occluded["message"], "not_clickable: occluded. The element was not clicked.");
  ax.actions.clear();
  EXPECT_EQ(d.call("ax.click", Json({{"automationId", "saveButton"}, {"allowOccluded", true}}))["method"], "axPress");
  ax.remove(cover);

  // Another element of the same window over the button would take the click just as well.
  auto label = ax.addChild(d.inbox, "AXStaticText", "Overlay");
  label->box(40, 15, 20, 10);
  ax.actions.clear();
  EXPECT_EQ(d.call("ax.click", Json({{"automationId", "saveButton"}}))["message"],
            "not_clickable: occluded. The element was not clicked.");
  EXPECT_EQ(ax.actions.size(), 1u);  // the scroll only
  EXPECT_EQ(d.call("ax.click", Json({{"automationId", "saveButton"}, {"allowOccluded", true}}))["method"], "axPress");
  ax.remove(label);
  // A container that does not tell its children apart at the point still passes the click on.
  ax.hitTest = [&](float, float) { return d.toolbar; };
  EXPECT_EQ(d.call("ax.click", Json({{"automationId", "saveButton"}}))["method"], "axPress");

  // Nothing at the point at all.
  ax.hitTest = [](float, float) { return nullptr; };
  EXPECT_EQ(d.call("ax.click", Json({{"automationId", "saveButton"}}))["message"],
            "not_clickable: offscreen. The element was not clicked.");
}

// A row of a scrolled list is clicked in the part its list shows: the centre of its whole box may
// lie outside the list, over something else.
TEST(AccessibilityClick, ScrolledRowsAreClickedInTheirVisiblePart) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  auto list = ax.addChild(d.inbox, "AXScrollArea");
  list->box(10, 200, 300, 100);
  auto half = ax.addChild(list, "AXCell", "Row 5");
  half->box(10, 290, 300, 40).pressable();
  auto gone = ax.addChild(list, "AXCell", "Row 9");
  gone->box(10, 330, 300, 40).pressable();
  auto below = ax.addChild(d.inbox, "AXButton", "Below");
  below->box(10, 305, 300, 40);

  auto clicked = d.call("ax.click", Json({{"name", "Row 5"}}));
  EXPECT_EQ(clicked["method"], "axPress") << clicked.dump();
  EXPECT_EQ(clicked["centerScreenY"], 295);
  EXPECT_EQ(clicked["element"]["bboxScreen"]["height"], 10);
  EXPECT_EQ(d.call("ax.click", Json({{"name", "Row 9"}}))["method"], "off_screen");
}

// A list whose rows scroll on the wheel alone: rows 25 points tall from the list's top, the list
// showing four of them, one notch moving them 20 points. The user's pointer rests at (5, 5).
struct WheelDesk : AxDesk {
  FakeElementPtr list;
  std::vector<FakeElementPtr> rows;

  WheelDesk() {
    auto& ax = desktop.accessibility;
    list = ax.addChild(inbox, "AXList");
    list->box(10, 200, 300, 100);
    list->wheelStep = 20;
    for (int i = 0; i < 12; ++i) {
      rows.push_back(ax.addChild(list, "AXCell", "Row " + std::to_string(i)));
      rows.back()->box(10, 200 + 25 * i, 300, 25).pressable();
      rows.back()->actionResults["AXScrollToVisible"] = ax::kErrorCannotComplete;
    }
    desktop.screens.mouse = Point{5, 1080 - 5};
  }
  // The pointer moves and wheel notches posted, in order: "move x,y" and "wheel n".
  std::vector<std::string> pointerEvents() {
    std::vector<std::string> out;
    for (const auto& e : desktop.events.events) {
      if (e.kind == fake::PostedEvent::Kind::scroll) out.push_back("wheel " + std::to_string(e.scrollLines));
      if (e.kind == fake::PostedEvent::Kind::mouse)
        out.push_back("move " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)));
    }
    return out;
  }
};

// A row the application does not scroll to is brought in with the wheel over its list: the
// pointer is lent (moved over the list's middle), one notch measures the step, the next turn
// jumps by it, and the pointer goes back where the user left it; the row is then clicked.
TEST(AccessibilityScrollIntoView, TheWheelIsTurnedOverTheListWithThePointerLentAndGivenBack) {
  WheelDesk d;
  auto clicked = d.call("ax.click", Json({{"name", "Row 10"}, {"matchMode", "exact"}}));
  EXPECT_EQ(clicked["method"], "axPress") << clicked.dump();
  // Row 10 (450 to 475) ends at the list's bottom edge (300) or above it.
  EXPECT_EQ(clicked["element"]["bboxScreen"]["top"], 270) << clicked.dump();
  EXPECT_EQ(d.pointerEvents(), (std::vector<std::string>{"move 160,250", "wheel -1", "move 160,250", "wheel -8", "move 5,5"}));
  // Each turn waits for the list to come to rest before the next is measured.
  const auto& events = d.desktop.events.events;
  ASSERT_EQ(events.size(), 5u);
  EXPECT_GE(events[2].atMicros - events[1].atMicros, 20'000);
  EXPECT_EQ(d.call("mouse.getPosition", Json::object()), (Json{{"x", 5}, {"y", 5}}));

  // Upwards: a row above the list is brought down with notches the other way.
  d.desktop.events.events.clear();
  EXPECT_EQ(ElementScroller(d.desktop.platform()).bring(d.rows[0]), ElementScroller::Outcome::byWheel);
  ASSERT_FALSE(d.pointerEvents().empty());
  EXPECT_EQ(d.pointerEvents()[1], "wheel 1");
  EXPECT_EQ(d.pointerEvents().back(), "move 5,5");
}

// No wheel is turned, and the pointer stays, where the application scrolls by itself, the row is
// in view already, another window covers the list, or the pointer cannot be moved.
TEST(AccessibilityScrollIntoView, NoWheelWhereItIsNotNeededOrWouldReachSomethingElse) {
  struct Case {
    const char* name;
    std::function<void(WheelDesk&)> arrange;
    size_t row;
    ElementScroller::Outcome outcome;
  } cases[] = {
      {"the application scrolls", [](WheelDesk& d) { d.rows[10]->actionResults.clear(); }, 10,
       ElementScroller::Outcome::byApplication},
      {"already in view", [](WheelDesk&) {}, 1, ElementScroller::Outcome::notBrought},
      {"a window covers the list",
       [](WheelDesk& d) {
         auto& ax = d.desktop.accessibility;
         ax.addApplication(7, "Notes");
         ax.addChild(ax.application(7), "AXWindow", "Cover")->box(0, 150, 400, 200);
       },
       10, ElementScroller::Outcome::notBrought},
      {"no input injection", [](WheelDesk& d) { d.desktop.events.noInjection = true; }, 10,
       ElementScroller::Outcome::notBrought},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WheelDesk d;
    c.arrange(d);
    EXPECT_EQ(ElementScroller(d.desktop.platform()).bring(d.rows[c.row]), c.outcome);
    EXPECT_TRUE(d.pointerEvents().empty()) << d.pointerEvents().front();
    EXPECT_EQ(d.desktop.screens.mouse.x, 5);
  }
}

TEST(AccessibilityClick, OffScreenInADisplayGapAndZeroSizedElements) {
  AxDesk d;
  auto svc = d.service();
  // A taller display to the right of the main one leaves a gap below the main display.
  ScreenInfo right;
  right.frame = Rect{1920, -400, 1000, 1480};
  d.desktop.screens.list.push_back(right);
  d.save->box(100, 1200, 40, 20);
  auto gap = d.call("ax.click", Json({{"automationId", "saveButton"}}));
  EXPECT_EQ(gap["method"], "off_screen");
  EXPECT_EQ(gap["message"],
            "Element \"Save\" (AXButton) is still off-screen after AXScrollToVisible. Its center (120,1210) is outside "
            "the visible displays, so it was not clicked.");
  EXPECT_EQ(gap["centerScreenY"], 1210);
  EXPECT_TRUE(svc.pointIsOnScreen(2000, 1300));
  EXPECT_FALSE(svc.pointIsOnScreen(1000, 1300));

  // A display to the left of the main one: negative x is on screen.
  ScreenInfo left;
  left.frame = Rect{-1280, 0, 1280, 1024};
  d.desktop.screens.list.push_back(left);
  EXPECT_TRUE(svc.pointIsOnScreen(-5, 100));

  d.save->box(10, 10, 0, 20);
  EXPECT_EQ(d.call("ax.click", Json({{"automationId", "saveButton"}}))["method"], "off_screen");
}

TEST(AccessibilityClick, RejectedPressFallsBackToTheMouseWithTheErrorNumber) {
  AxDesk d;
  d.save->pressable(ax::kErrorActionUnsupported);
  auto answer = d.call("ax.click", Json({{"automationId", "saveButton"}}));
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["method"], "mouse-fallback");
  EXPECT_EQ(answer["message"], "AXPress unavailable (-25206); used mouse click");
  bool down = false, up = false;
  for (const auto& e : d.desktop.events.events) {
    if (e.kind != fake::PostedEvent::Kind::mouse) continue;
    if (e.mouseType == MouseEventType::leftMouseDown && e.x == 50 && e.y == 20) down = true;
    if (e.mouseType == MouseEventType::leftMouseUp && e.x == 50 && e.y == 20) up = true;
  }
  EXPECT_TRUE(down && up);

  // Clicked although covered: a mouse click would reach the covering window, so a press that
  // does not take is a refusal, not a click elsewhere.
  auto& ax = d.desktop.accessibility;
  ax.addApplication(7, "Notes");
  ax.addChild(ax.application(7), "AXWindow", "Cover")->box(0, 0, 120, 60);
  d.desktop.events.events.clear();
  auto covered = d.call("ax.click", Json({{"automationId", "saveButton"}, {"allowOccluded", true}}));
  EXPECT_EQ(covered["success"], false);
  EXPECT_EQ(covered["method"], "not_clickable");
  EXPECT_EQ(covered["message"],
            "not_clickable: occluded, and its press action did not take; a mouse click there would reach what covers "
            "it. The element was not clicked.");
  for (const auto& e : d.desktop.events.events) EXPECT_NE(e.kind, fake::PostedEvent::Kind::mouse);
}

TEST(AccessibilityType, SetsTheValueOrRefusesOffScreen) {
  AxDesk d;
  d.field->settable = {"AXValue"};
  auto set = d.call("ax.type", Json({{"name", "Subject"}, {"text", "Hello"}}));
  EXPECT_EQ(set["method"], "axSetValue");
  EXPECT_EQ(set["value"], "Hello");
  EXPECT_EQ(fake::FakeAccessibility::stringValue(d.field), "Hello");
  EXPECT_TRUE(d.desktop.accessibility.actions.empty());

  // A field that refuses the value and the press is clicked at its centre, then typed into.
  d.field->settable.clear();
  d.field->attributes.erase("AXValue");
  d.desktop.accessibility.focused = d.field;
  auto typed = d.call("ax.type", Json({{"name", "Subject"}, {"text", "Hi"}}));
  EXPECT_EQ(typed, (Json{{"success", true},
                         {"method", "keys"},
                         {"value", "Hi"},
                         {"message", ""},
                         {"element", typed["element"]}}));
  EXPECT_EQ(typed["element"]["name"], "Subject");
  EXPECT_EQ(fake::FakeAccessibility::stringValue(d.field), "Hi");
  bool clickedCentre = false;
  for (const auto& e : d.desktop.events.events) {
    if (e.kind == fake::PostedEvent::Kind::mouse && e.mouseType == MouseEventType::leftMouseDown) {
      clickedCentre = e.x == 160 && e.y == 112;
    }
  }
  EXPECT_TRUE(clickedCentre);

  d.field->box(10, 100, 0, 0);
  auto off = d.call("ax.type", Json({{"name", "Subject"}, {"text", "Hello"}}));
  EXPECT_EQ(off["method"], "off_screen");
  EXPECT_EQ(off["success"], false);

  try {
    d.call("ax.type", Json({{"name", "nothing"}}));
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.errorDescription(), "Missing string param 'text'");
  }
}

// The answer's value is what the field holds after the write, not the caller's text: a write the
// field took only in part is no success.
TEST(AccessibilityType, AnswersWhatTheFieldHolds) {
  AxDesk d;
  d.field->settable = {"AXValue"};
  d.field->maxLength = 3;
  auto cut = d.call("ax.type", Json({{"name", "Subject"}, {"text", "Hello"}}));
  EXPECT_EQ(cut["success"], false);
  EXPECT_EQ(cut["method"], "axSetValue");
  EXPECT_EQ(cut["value"], "Hel");
  EXPECT_EQ(cut["message"],
            "The value was written, but the element now holds something else (its value is given). The text is not in it.");

  d.field->maxLength.reset();
  d.field->failingReads = {"AXValue"};
  auto unread = d.call("ax.type", Json({{"name", "Subject"}, {"text", "Hello"}}));
  EXPECT_EQ(unread["value"], nullptr);
  EXPECT_EQ(unread["message"], "The value was written, but the element's value cannot be read back to confirm it.");

  // A password field shows bullets: its text is neither compared with them nor echoed.
  d.field->failingReads.clear();
  d.field->set("AXSubrole", std::string("AXSecureTextField"));
  auto secret = d.call("ax.type", Json({{"name", "Subject"}, {"text", "s3cret"}}));
  EXPECT_EQ(secret["success"], true);
  EXPECT_EQ(secret["value"], nullptr);
  EXPECT_EQ(fake::FakeAccessibility::stringValue(d.field), "s3cret");
}

TEST(AccessibilityHashes, FnvTreeAndWindowList) {
  EXPECT_EQ(AccessibilityService::fnv(""), "cbf29ce484222325");
  EXPECT_EQ(AccessibilityService::fnv("a"), "af63dc4c8601ec8c");

  AxDesk d;
  auto svc = d.service();
  EXPECT_EQ(svc.windowListHash(), AccessibilityService::fnv("42|Inbox\n7|Notes"));
  d.desktop.windowServer.windows = {FakeWindowServer::window(1, 42, "Mail", "Mail", 0, 0, 10, 10),
                                    FakeWindowServer::window(2, 7, "Notes", "", 0, 0, 10, 10)};
  d.desktop.windowServer.windows[1].name.reset();
  EXPECT_EQ(svc.windowListHash(), AccessibilityService::fnv("42|Mail\n7|"));

  EXPECT_EQ(svc.treeHash(42), AccessibilityService::fnv("AXApplication|Mail\nAXWindow|Inbox\nAXToolbar|\nAXButton|Save\n"
                                                        "AXPopUpButton|Save As\nAXCheckBox|Autosave\nAXTextField|\n"));
  EXPECT_EQ(svc.treeHash(0), "");
  d.desktop.accessibility.trusted = false;
  EXPECT_EQ(svc.treeHash(42), AccessibilityService::fnv("|\n"));
}

// Only the first 200 elements of the walk, none more than 8 levels below the application, enter
// the tree hash: a chain of groups stops at its eighth level, and of a long list of rows only those
// that still fit do (after the first row's own child, in walk order).
TEST(AccessibilityHashes, TreeHashCoversTheFirst200ElementsAtMost8LevelsDeep) {
  AxDesk d;
  auto& ax = d.desktop.accessibility;
  auto app = ax.addApplication(9, "Deep");
  auto window = ax.addChild(app, "AXWindow", "Deep");
  std::string expected = "AXApplication|Deep\nAXWindow|Deep\n";
  auto group = window;
  for (int level = 2; level <= 10; ++level) {
    group = ax.addChild(group, "AXGroup", "Level " + std::to_string(level));
    if (level <= 8) expected += "AXGroup|Level " + std::to_string(level) + "\n";
  }
  for (int i = 0; i < 300; ++i) {
    auto row = ax.addChild(window, "AXRow", "Row " + std::to_string(i));
    if (i < 190) expected += "AXRow|Row " + std::to_string(i) + "\n";
    if (i == 0) {
      ax.addChild(row, "AXCell", "Cell");
      expected += "AXCell|Cell\n";
    }
  }
  EXPECT_EQ(d.service().treeHash(9), AccessibilityService::fnv(expected));
}

TEST(AccessibilitySnapshot, FrontmostFocusAndHashes) {
  AxDesk d;
  auto svc = d.service();
  d.desktop.accessibility.focused = d.autosave;  // a number value reads as ""
  auto snap = d.call("observation.snapshot", Json({{"x", 5}}));
  EXPECT_EQ(snap["pid"], 42);
  EXPECT_EQ(snap["title"], "Inbox");
  EXPECT_EQ(snap["focusedName"], "Autosave");
  EXPECT_EQ(snap["focusedType"], "AXCheckBox");
  EXPECT_EQ(snap["value"], "");
  EXPECT_EQ(snap["treeHash"], snap["targetTreeHash"]);
  EXPECT_EQ(snap["windowListHash"], svc.windowListHash());
  EXPECT_FALSE(snap.contains("pixelHash"));

  d.desktop.workspace.frontPid = 0;
  auto none = d.call("observation.snapshot", Json(Json::object()));
  EXPECT_EQ(none["pid"], 0);
  EXPECT_EQ(none["title"], "");
  EXPECT_EQ(none["treeHash"], "");
  EXPECT_EQ(none["targetTreeHash"], "");
  EXPECT_EQ(none["windowListHash"], svc.windowListHash());
}

TEST(AccessibilitySnapshot, PixelHashSamplesTheSquareAroundThePoint) {
  AxDesk d;
  auto svc = d.service();
  auto& screen = d.desktop.screenImages;
  screen.paint(200, 200, 0, 10, 255);
  screen.fill(76, 76, 48, 48, 255, 0, 0);  // red exactly under the probed square
  auto snap = d.call("observation.snapshot", Json({{"x", 100}, {"y", 100}}));
  ASSERT_EQ(screen.grabbedAreas.size(), 1u);
  EXPECT_EQ(screen.grabbedAreas[0].left, 76);
  EXPECT_EQ(screen.grabbedAreas[0].top, 76);
  EXPECT_EQ(screen.grabbedAreas[0].width, 48);
  EXPECT_EQ(screen.grabbedAreas[0].height, 48);
  // 4096 bytes sampled every 16th: 256 red channels of 255, written as "ff".
  std::string sampled;
  for (int i = 0; i < 256; ++i) sampled += "ff";
  EXPECT_EQ(snap["pixelHash"], AccessibilityService::fnv(sampled));

  // Half a square further the right half is blue, whose first channel 0 is written "0".
  auto shifted = d.call("observation.snapshot", Json({{"x", 124}, {"y", 100}}));
  std::string halves;
  for (int i = 0; i < 256; ++i) halves += i % 12 < 6 ? "ff" : "0";  // 12 samples per 48-pixel row
  EXPECT_EQ(shifted["pixelHash"], AccessibilityService::fnv(halves));
  EXPECT_EQ(svc.pixelHash(100, 100), snap["pixelHash"]);

  screen.grabsFail = true;
  EXPECT_EQ(d.call("observation.snapshot", Json({{"x", 100}, {"y", 100}}))["pixelHash"], "");
}

}  // namespace
}  // namespace mirvane
