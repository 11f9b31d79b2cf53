#pragma once
// An in-memory accessibility tree: applications, their elements with per-attribute values and
// failures, settable flags, action results, a focused element and element-at-point hits.
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/PlatformFault.h"
#include "platform/fake/FakeClock.h"

namespace mirvane::fake {

class FakeAccessibility;

// One fake element. Tests build trees with FakeAccessibility::add* and then edit members freely.
class FakeElement final : public AxElementRef, public std::enable_shared_from_this<FakeElement> {
 public:
  int32_t pid = 0;
  // Attributes that read with a value. AXChildren, AXParent and AXWindows are derived from the
  // tree unless set here explicitly.
  std::map<std::string, AxValue, std::less<>> attributes;
  // Attributes whose read fails (even when a value is stored).
  std::set<std::string, std::less<>> failingReads;
  // Attributes that report settable and accept writes.
  std::set<std::string, std::less<>> settable;
  // Attributes that report settable but refuse the write itself.
  std::set<std::string, std::less<>> refusedWrites;
  // Results of actions; an action not listed succeeds when it is AXScrollToVisible or AXRaise,
  // and fails with kErrorActionUnsupported otherwise (AXPress must be listed to work).
  std::map<std::string, AxResult, std::less<>> actionResults;
  // Caret position in AXValue, in code points from the start; -1 = at the end.
  int caret = -1;
  // Whether keystrokes and pastes aimed at this element while it is focused change its value.
  bool acceptsTyping = true;
  // A field with a length limit: a written AXValue keeps this many leading characters.
  std::optional<size_t> maxLength;
  // A removed element is stale: every call on it fails.
  bool alive = true;
  // An item view that scrolls on the wheel (and on nothing else when its elements refuse
  // AXScrollToVisible): one notch moves the elements inside it this many points.
  std::optional<double> wheelStep;

  std::vector<std::shared_ptr<FakeElement>> children;
  std::weak_ptr<FakeElement> parent;

  // Convenience for trees: a string attribute, a box (AXPosition + AXSize).
  FakeElement& set(const std::string& attribute, AxValue value);
  FakeElement& box(double x, double y, double width, double height);
  FakeElement& pressable(AxResult result = AxResult::success);
};
using FakeElementPtr = std::shared_ptr<FakeElement>;

class FakeAccessibility final : public Accessibility {
 public:
  struct ActionCall {
    FakeElementPtr element;
    std::string action;
  };
  struct WriteCall {
    FakeElementPtr element;
    std::string attribute;
    AxValue value;
    AxResult result;
  };

  explicit FakeAccessibility(FakeClock& clock) : clock_(clock) {}

  bool trusted = true;
  bool reachable = true;  // false: the accessibility bus does not answer
  int trustPrompts = 0;
  // Applications that do not answer (a stopped process): a call on one of their elements waits
  // `callTimeoutMicros` of the clock and fails, unless the application already let a call time
  // out in this request, when it fails at once.
  std::set<int32_t> frozenPids;
  int64_t callTimeoutMicros = 1'500'000;
  int timedOutCalls = 0;
  // The element AXFocusedUIElement of the system-wide element answers; null = nothing focused.
  FakeElementPtr focused;
  // Whether the focus is in a password field, for secure keyboard entry (set apart from the
  // focused element, so that a test can show a hidden field with and without it).
  bool secureInput = false;
  // Replaces the built-in hit test (the deepest element whose box holds the point, searching the
  // applications front first) when set.
  std::function<FakeElementPtr(float x, float y)> hitTest;
  // Called after every attribute read: a test's way to change the desktop in the middle of a walk
  // (an application that quits).
  std::function<void()> afterRead;

  std::vector<ActionCall> actions;  // every performAction, in order
  std::vector<WriteCall> writes;    // every setAttributeValue, in order
  int attributeReads = 0;           // every attribute read, including those that fail

  // A new application element for `pid` (front of the hit order); its AXRole is AXApplication.
  FakeElementPtr addApplication(int32_t pid, const std::string& title = "");
  // A new last child of `parent` with the role (none when empty) and, when given, the title.
  FakeElementPtr addChild(const FakeElementPtr& parent, const std::string& role,
                          std::optional<std::string> title = std::nullopt);
  // Detaches an element from its parent and marks it and its subtree stale.
  void remove(const FakeElementPtr& element);
  // A wheel turned `lines` notches with the pointer at (x, y) (> 0 up: content moves down): the
  // item view under the point, if any, moves the elements inside it.
  void turnWheelAt(double x, double y, int32_t lines);
  // Types `text` at the element's caret (what a keystroke or paste does to a focused field).
  void insertAtCaret(const FakeElementPtr& element, const std::string& text);
  FakeElementPtr application(int32_t pid) const;
  // The value of AXValue as a string, or "" when it is absent or no string.
  static std::string stringValue(const FakeElementPtr& element);

  bool isProcessTrusted() override {
    if (!reachable) throw PlatformFault(PlatformFault::Kind::accessibilityUnreachable);
    return trusted;
  }
  void promptForTrust() override { ++trustPrompts; }
  AxElement applicationElement(int32_t pid) override;
  AxElement systemWideElement() override { return systemWide_; }
  AxValue copyAttributeValue(const AxElement& element, std::string_view attribute) override;
  std::vector<AxValue> copyAttributeValues(const AxElement& element,
                                           const std::vector<std::string_view>& attributes) override;
  AxResult setAttributeValue(const AxElement& element, std::string_view attribute, const AxValue& value) override;
  AxAnswer<bool> isAttributeSettable(const AxElement& element, std::string_view attribute) override;
  AxResult performAction(const AxElement& element, std::string_view action) override;
  AxElement elementAtPosition(const AxElement& element, float x, float y) override;
  std::optional<AxWheelScroll> wheelScrollTarget(const AxElement& element) override;
  bool isEqual(const AxElement& a, const AxElement& b) override { return a && b && a.get() == b.get(); }
  bool passwordFieldFocused() override { return secureInput; }
  void beginRequest() override { unanswered_.clear(); }
  bool answered(const AxElement& element) override;

 private:
  FakeElementPtr node(const AxElement& element) const;
  // The element when it is alive and its application answers; waits out a frozen one's time-out.
  FakeElementPtr answering(const AxElement& element);
  bool answers(int32_t pid);
  FakeElementPtr deepestAt(const FakeElementPtr& element, float x, float y) const;

  FakeClock& clock_;
  std::set<int32_t> unanswered_;  // frozen applications that timed out in this request
  std::vector<FakeElementPtr> applications_;  // front first
  std::shared_ptr<FakeElement> systemWide_ = std::make_shared<FakeElement>();
};

}  // namespace mirvane::fake
