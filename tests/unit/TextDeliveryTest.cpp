// Typing with read-back on the fake desktop: refusals, the "auto" order, every reason code, the
// caret-insertion check, pauses on virtual time and the clipboard around "paste".
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "platform/fake/FakeDesktop.h"
#include "rpc/HelperError.h"
#include "services/TextDelivery.h"

namespace mirvane {
namespace {

using fake::FakeAccessibility;
using fake::FakeElementPtr;

// Mail (pid 42) in front, its window holding one focused text field.
struct TypingDesk {
  fake::FakeDesktop desktop;
  FakeElementPtr app, window, field;

  TypingDesk() {
    desktop.workspace.apps = {{RunningApplication{42, "com.example.mail", "Mail"}}};
    desktop.workspace.frontPid = 42;
    auto& ax = desktop.accessibility;
    app = ax.addApplication(42, "Mail");
    window = ax.addChild(app, "AXWindow", "Inbox");
    field = ax.addChild(window, "AXTextField");
    field->settable = {"AXValue", "AXSelectedText", "AXFocused"};
    field->set("AXValue", std::string(""));
    ax.focused = field;
  }

  Json type(const std::string& text, const std::string& method = "auto", bool replace = false, int64_t delayMs = 0) {
    return TextDelivery(desktop.platform()).typeText(text, delayMs, method, replace);
  }
  std::vector<std::string> typedCharacters() const {
    std::vector<std::string> out;
    for (const auto& e : desktop.events.events) {
      if (e.kind == fake::PostedEvent::Kind::key && e.down && !e.characters.empty()) out.push_back(e.characters);
    }
    return out;
  }
};

TEST(TextDelivery, AutoAttemptListsForHangulAndOtherText) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    bool writable;
    std::optional<std::string> before;
    bool replace;
    V expected;
  } cases[] = {
      {"hello", true, "", false, {"set_value", "keys", "paste"}},
      {"hello", true, std::nullopt, false, {"set_value", "keys", "paste"}},
      {"hello", true, "abc", false, {"keys", "paste"}},
      {"hello", true, "abc", true, {"set_value", "keys", "paste"}},
      {"hello", false, "", false, {"keys", "paste"}},
      {"안녕", true, "", false, {"set_value", "paste"}},
      {"x한", true, "abc", false, {"paste"}},
      {"\u1100", false, "", true, {"paste"}},
      {"\u3131", true, "", false, {"set_value", "paste"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextDelivery::autoAttempts(c.text, c.writable, c.before, c.replace), c.expected);
  }
}

TEST(TextDelivery, CaretInsertionOnGraphemesWithCanonicalEquivalence) {
  std::string long4001(4001, 'a');
  struct Case {
    std::string before, after, typed;
    bool inserted;
  } cases[] = {
      {"ab", "aXb", "X", true},
      {"ab", "abX", "X", true},
      {"ab", "Xab", "X", true},
      {"ab", "abY", "X", false},
      {"ab", "ab", "", true},
      {"ab", "abc", "", false},
      {"", "", "", true},
      {"cafe", "cafe\u0301!", "\u0301!", false},      // a combining mark joins the e: not an insert
      {"x", "x\u00e9", "e\u0301", true},               // decomposed typed, composed read back
      {"👍", "👍🏽👍", "👍🏽", true},                      // emoji with modifier is one character
      {long4001, long4001 + "b", "b", false},
      {std::string(4000, 'a'), std::string(4000, 'a') + "b", "b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(TextDelivery::insertedAtCaret(c.before, c.after, c.typed), c.inserted);
  }
}

TEST(TextDelivery, RefusalsComeInOrderBeforeTheMethodCheck) {
  TypingDesk d;
  d.desktop.accessibility.secureInput = true;
  EXPECT_EQ(d.type("a", "bogus"), (Json{{"ok", false},
                                        {"verified", false},
                                        {"reason", "secure_input"},
                                        {"message", "Secure input is on, so keystrokes cannot be delivered."}}));
  d.desktop.accessibility.secureInput = false;
  d.desktop.accessibility.focused = nullptr;
  EXPECT_EQ(d.type("a", "bogus")["message"], "No focused element. Focus a text field, then retry.");
  auto button = d.desktop.accessibility.addChild(d.window, "AXButton", "OK");
  d.desktop.accessibility.focused = button;
  EXPECT_EQ(d.type("a")["message"], "Focused element is AXButton. Focus a text field, then retry.");
  auto roleless = d.desktop.accessibility.addChild(d.window, "");
  d.desktop.accessibility.focused = roleless;
  EXPECT_EQ(d.type("a")["message"], "Focused element is not a text field. Focus a text field, then retry.");
  // A settable element of another role is a text target; an excluded role never is.
  roleless->settable = {"AXValue"};
  roleless->set("AXRole", std::string("AXGroup"));
  EXPECT_EQ(d.type("a", "set_value")["reason"], "ax_value");
  button->settable = {"AXValue"};
  d.desktop.accessibility.focused = button;
  EXPECT_EQ(d.type("a")["reason"], "no_focused_text");

  d.desktop.accessibility.focused = d.field;
  try {
    d.type("a", "typewriter");
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), -32602);
    EXPECT_EQ(e.errorDescription(), "keyboard_type method must be auto, set_value, keys, or paste.");
  }
  d.desktop.accessibility.trusted = false;
  try {
    d.type("a");
    FAIL();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.errorDescription(), "Accessibility permission is required to type.");
  }
}

TEST(TextDelivery, AutoOnAnEmptyWritableFieldSetsTheValue) {
  TypingDesk d;
  auto result = d.type("Hello");
  EXPECT_EQ(result, (Json{{"ok", true},
                          {"verified", true},
                          {"usedMethod", "set_value"},
                          {"method", "set_value"},
                          {"readback", "Hello"},
                          {"matched", true},
                          {"delivered", true},
                          {"reason", "ax_value"},
                          {"message", ""}}));
  EXPECT_TRUE(d.typedCharacters().empty());
  ASSERT_FALSE(d.desktop.workspace.activations.empty());
  EXPECT_EQ(d.desktop.workspace.activations.back().pid, 42);
}

TEST(TextDelivery, KeysInsertAtTheCaretAndTakeTheirTime) {
  TypingDesk d;
  d.field->set("AXValue", std::string("ab"));
  d.field->caret = 1;
  d.desktop.clock.clearSleeps();
  int64_t start = d.desktop.clock.nowMicros();
  auto result = d.type("X é", " Keys ", false, 50);
  EXPECT_EQ(result["usedMethod"], "keys");
  EXPECT_EQ(result["reason"], "ax_value");
  EXPECT_EQ(result["readback"], "aX éb");
  EXPECT_EQ(d.typedCharacters(), (std::vector<std::string>{"X", " ", "é"}));
  // 3 characters x (12 ms held + 50 ms gap), then 120 ms before the read-back.
  EXPECT_EQ(d.desktop.clock.nowMicros() - start, (3 * (12 + 50) + 120) * 1000);
}

TEST(TextDelivery, CallerPausesBetweenKeysAddUpToAMinuteAtMost) {
  struct Case {
    std::string text;
    int64_t delayMs;
    int64_t pauseMs;  // what each character's pause after its key-up became
  } cases[] = {
      {"abc", 50, 50},
      {"abc", 30'000, 20'000},
      {"abc", std::numeric_limits<int64_t>::max(), 20'000},  // no overflow in the sleep either
      {std::string(100, 'x'), 1'000, 600},
      {"ab", std::numeric_limits<int64_t>::max() / 1000 + 1, 30'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delayMs);
    TypingDesk d;
    const int64_t start = d.desktop.clock.nowMicros();
    EXPECT_EQ(d.type(c.text, "keys", false, c.delayMs)["reason"], "ax_value");
    const auto n = static_cast<int64_t>(c.text.size());
    EXPECT_EQ(d.desktop.clock.nowMicros() - start, (n * (12 + c.pauseMs) + 120) * 1000);
  }
}

TEST(TextDelivery, ReasonCodes) {
  {
    SCOPED_TRACE("not_writable");
    TypingDesk d;
    d.field->refusedWrites = {"AXValue"};
    auto r = d.type("a", "set_value");
    EXPECT_EQ(r["reason"], "not_writable");
    EXPECT_EQ(r["message"], "AXValue could not be set.");
    EXPECT_EQ(r["readback"], "");
  }
  {
    SCOPED_TRACE("would_replace");
    TypingDesk d;
    d.field->set("AXValue", std::string(200, 'q'));
    d.field->refusedWrites = {"AXSelectedText"};
    auto r = d.type("a", "set_value");
    EXPECT_EQ(r["reason"], "would_replace");
    EXPECT_EQ(r["readback"], std::string(180, 'q'));
  }
  {
    SCOPED_TRACE("set_value with replace on a non-empty field");
    TypingDesk d;
    d.field->set("AXValue", std::string("old"));
    EXPECT_EQ(d.type("new", "set_value", true)["reason"], "ax_value");
    EXPECT_EQ(FakeAccessibility::stringValue(d.field), "new");
  }
  {
    SCOPED_TRACE("not_delivered: nothing changed, so auto tries every method");
    TypingDesk d;
    d.field->set("AXValue", std::string("abc"));
    d.field->acceptsTyping = false;
    auto r = d.type("z");
    EXPECT_EQ(r["reason"], "not_delivered");
    EXPECT_EQ(r["usedMethod"], "paste");
    EXPECT_EQ(r["message"], "Typed text did not match the focused value.");
    EXPECT_EQ(r["readback"], "abc");
    EXPECT_EQ(d.typedCharacters(), (std::vector<std::string>{"z"}));
  }
  {
    SCOPED_TRACE("mismatch: changed, but not as an insert; no second method");
    TypingDesk d;
    d.field->set("AXValue", std::string("ab"));
    d.field->caret = 1;
    auto r = d.type("XY", "auto");
    EXPECT_EQ(r["reason"], "ax_value");
    d.field->set("AXValue", std::string(4001, 'a'));
    d.desktop.events.events.clear();
    auto tooLong = d.type("b");
    EXPECT_EQ(tooLong["reason"], "mismatch");
    EXPECT_EQ(tooLong["usedMethod"], "keys");
    EXPECT_EQ(tooLong["delivered"], true);
    EXPECT_EQ(tooLong["message"],
              "Text was delivered but the read-back did not match an insert at the caret. No second method was used.");
    EXPECT_EQ(d.typedCharacters(), (std::vector<std::string>{"b"}));
  }
}

// A field that does not show what it holds (a password field, or one whose value cannot be read)
// gets the text once, by the first method that went out, and says so: delivered, not verified.
TEST(TextDelivery, HiddenFieldsGetTheTextOnceUnverified) {
  struct Case {
    const char* name;
    bool password;
    bool refusesValueWrites;
    bool unreadable;
    const char* method;
    const char* expectedMethod;
    std::vector<std::string> keystrokes;
  } cases[] = {
      {"password field taking the value", true, false, false, "auto", "set_value", {}},
      {"password field refusing the value", true, true, false, "auto", "keys", {"p", "w", "1"}},
      {"password field by paste", true, false, false, "paste", "paste", {}},
      {"unreadable value", false, false, true, "auto", "set_value", {}},
      {"unreadable value refusing the value", false, true, true, "auto", "keys", {"p", "w", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypingDesk d;
    if (c.password) d.field->set("AXSubrole", std::string("AXSecureTextField"));
    if (c.refusesValueWrites) d.field->refusedWrites = {"AXValue"};
    if (c.unreadable) d.field->failingReads = {"AXValue"};
    d.desktop.pasteboard.text = "kept";
    auto r = d.type("pw1", c.method);
    EXPECT_EQ(r, (Json{{"ok", true},
                       {"verified", false},
                       {"usedMethod", c.expectedMethod},
                       {"method", c.expectedMethod},
                       {"readback", ""},
                       {"matched", false},
                       {"delivered", true},
                       {"reason", "not_verifiable"},
                       {"message",
                        "Text was delivered once, but the field does not show its content (a password field, or a "
                        "value that cannot be read), so it could not be read back. Do not type it again."}}));
    EXPECT_EQ(d.typedCharacters(), c.keystrokes);
    d.field->failingReads.clear();
    EXPECT_EQ(FakeAccessibility::stringValue(d.field), "pw1");  // once, not twice
    EXPECT_EQ(d.desktop.pasteboard.text, "kept");
  }
}

TEST(TextDelivery, HangulPastesAndTheClipboardComesBack) {
  TypingDesk d;
  d.field->set("AXValue", std::string("ab"));
  d.desktop.pasteboard.text = "kept";
  d.desktop.clock.clearSleeps();
  auto r = d.type("안녕");
  EXPECT_EQ(r["usedMethod"], "paste");
  EXPECT_EQ(r["reason"], "ax_value");
  EXPECT_EQ(FakeAccessibility::stringValue(d.field), "ab안녕");
  EXPECT_EQ(d.desktop.pasteboard.text, std::optional<std::string>("kept"));
  EXPECT_TRUE(d.typedCharacters().empty());

  // Nothing but an image on the clipboard: it ends up empty.
  d.desktop.pasteboard.text.reset();
  d.type("x", "paste");
  EXPECT_FALSE(d.desktop.pasteboard.text.has_value());
}

// The paste path hears the clipboard: a fill it refused pastes nothing and says so, a text it
// would not give back is told, and a clipboard that cannot be read is never overwritten.
TEST(TextDelivery, PasteHearsTheClipboard) {
  const std::string notRestored = " The clipboard could not be given back its earlier text.";
  struct Case {
    const char* name;
    std::set<std::string> refused;
    bool ownerSilent;
    std::string reason;
    std::string fieldAfter;
    bool pasted;
    std::optional<std::string> clipboardAfter;
    std::string messageEnd;
  } cases[] = {
      {"the text is refused", {"pw1"}, false, "not_delivered", "", false, "kept",
       "The clipboard did not take the text, so nothing was pasted."},
      {"the user's text is refused back", {"kept"}, false, "not_verifiable", "pw1", true, std::nullopt, notRestored},
      {"the clipboard cannot be read", {}, true, "clipboard_unavailable", "", false, "kept",
       "could not be kept aside, so nothing was pasted (pasting would lose it)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypingDesk d;
    // A password field: only the clipboard's answers can tell what happened.
    d.field->set("AXSubrole", std::string("AXSecureTextField"));
    d.desktop.pasteboard.text = "kept";
    d.desktop.pasteboard.refusedTexts = c.refused;
    d.desktop.pasteboard.ownerSilent = c.ownerSilent;
    auto r = d.type("pw1", "paste");
    EXPECT_EQ(r["reason"], c.reason);
    EXPECT_EQ(r["delivered"], c.pasted);
    EXPECT_EQ(r["ok"], c.pasted);
    const std::string message = r["message"];
    EXPECT_EQ(message.substr(message.size() - std::min(message.size(), c.messageEnd.size())), c.messageEnd);
    EXPECT_EQ(FakeAccessibility::stringValue(d.field), c.fieldAfter);
    EXPECT_EQ(d.desktop.pasteboard.text, c.clipboardAfter);
    bool chordPosted = false;
    for (const auto& e : d.desktop.events.events) chordPosted |= e.kind == fake::PostedEvent::Kind::key && e.keyCode == 9;
    EXPECT_EQ(chordPosted, c.pasted);
  }
}

// Keystrokes that did not go out are not answered as typed.
TEST(TextDelivery, KeystrokesThatDidNotGoOutAreNotDelivered) {
  TypingDesk d;
  d.field->set("AXSubrole", std::string("AXSecureTextField"));
  d.field->refusedWrites = {"AXValue"};
  d.desktop.pasteboard.text = "kept";
  d.desktop.events.missingCharacters = {"w"};
  auto partly = d.type("pw1", "keys");
  EXPECT_EQ(partly["reason"], "partly_typed");
  EXPECT_EQ(partly["ok"], false);
  EXPECT_EQ(FakeAccessibility::stringValue(d.field), "p");

  // No synthetic input at all: nothing is typed, nothing pasted, the clipboard is as it was.
  TypingDesk none;
  none.field->set("AXSubrole", std::string("AXSecureTextField"));
  none.field->refusedWrites = {"AXValue"};
  none.desktop.pasteboard.text = "kept";
  none.desktop.events.noInjection = true;
  auto keys = none.type("pw1", "keys");
  EXPECT_EQ(keys["reason"], "not_posted");
  EXPECT_EQ(keys["delivered"], false);
  try {
    none.type("pw1");  // auto: keys, then paste, whose chord cannot go out either
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_NE(e.errorDescription().find("no synthetic input"), std::string::npos) << e.errorDescription();
  }
  EXPECT_EQ(FakeAccessibility::stringValue(none.field), "");
  EXPECT_EQ(none.desktop.pasteboard.text, "kept");
}

}  // namespace
}  // namespace mirvane
