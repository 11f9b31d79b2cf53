#pragma once
// The accessibility interface of other applications' user interfaces: trust, elements, their
// attributes and actions, in the vocabulary of the AX element calls the behaviour is written in.
//
// Elements are references owned jointly by whoever holds them; they stay valid (possibly stale)
// while held, and are meant to live for one request. Nothing here raises but PlatformFault (see
// isProcessTrusted). A call that changes something (a write, an action) or asks a question of an
// element answers an AxResult, or an AxAnswer that holds either the answer or the AxResult that
// kept it back; reads answer an absent value (monostate, a null element) when there is nothing to
// read or the read failed, and answered() tells whether an application let reads time out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane {

// One element of another process. Backends subclass it; services only hold, pass and compare.
class AxElementRef {
 public:
  virtual ~AxElementRef() = default;
};
using AxElement = std::shared_ptr<const AxElementRef>;

// A position in screen points, global coordinates: origin at the main display's top-left
// corner, y growing downward (the space of synthetic mouse events).
struct AxPoint {
  double x = 0;
  double y = 0;
};
// A size in screen points.
struct AxSize {
  double width = 0;
  double height = 0;
};
// A number attribute; `integral` numbers print without a fraction (a check box state is 1 or 0).
struct AxNumber {
  double value = 0;
  bool integral = true;
};
// A list of plain values, each already in its textual description.
struct AxTextList {
  std::vector<std::string> items;
};
// A value of some other type, carried as the platform's textual description of it.
struct AxOther {
  std::string description;
};

// Where a turn of the wheel would bring an element into view: a point over the item view (a list,
// table or tree) that hides it, where the wheel reaches that view and nothing else, and how far
// the view's content must move, in points: > 0 up (the element lies below the view), < 0 down.
struct AxWheelScroll {
  AxPoint at;
  double distance = 0;
};

// A copied attribute value. monostate = absent: the read failed or had no value.
using AxValue = std::variant<std::monostate, std::string, AxNumber, bool, AxPoint, AxSize, AxElement,
                             std::vector<AxElement>, AxTextList, AxOther>;

// The attribute names the services read and write.
namespace ax {
inline constexpr std::string_view kRole = "AXRole";
inline constexpr std::string_view kTitle = "AXTitle";
inline constexpr std::string_view kDescription = "AXDescription";
inline constexpr std::string_view kIdentifier = "AXIdentifier";
inline constexpr std::string_view kValue = "AXValue";
inline constexpr std::string_view kEnabled = "AXEnabled";
inline constexpr std::string_view kPosition = "AXPosition";
inline constexpr std::string_view kSize = "AXSize";
inline constexpr std::string_view kChildren = "AXChildren";
inline constexpr std::string_view kWindows = "AXWindows";
inline constexpr std::string_view kParent = "AXParent";
inline constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view kFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kFocused = "AXFocused";
inline constexpr std::string_view kMain = "AXMain";
inline constexpr std::string_view kSelectedText = "AXSelectedText";

inline constexpr std::string_view kPress = "AXPress";
inline constexpr std::string_view kScrollToVisible = "AXScrollToVisible";
inline constexpr std::string_view kRaise = "AXRaise";

}  // namespace ax

// What an element call that changes or asks something came to: success, or why not. The values
// are the element calls' error numbers, which an answer may quote.
enum class AxResult : int {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,   // the value does not suit the attribute
  invalidElement = -25202,    // the element is gone (or never was)
  cannotComplete = -25204,    // the application did not do it (or did not answer)
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  apiDisabled = -25211,       // no accessibility service to ask
  noValue = -25212,
};

namespace ax {
inline constexpr AxResult kErrorSuccess = AxResult::success;
inline constexpr AxResult kErrorFailure = AxResult::failure;
inline constexpr AxResult kErrorIllegalArgument = AxResult::illegalArgument;
inline constexpr AxResult kErrorInvalidElement = AxResult::invalidElement;
inline constexpr AxResult kErrorCannotComplete = AxResult::cannotComplete;
inline constexpr AxResult kErrorAttributeUnsupported = AxResult::attributeUnsupported;
inline constexpr AxResult kErrorActionUnsupported = AxResult::actionUnsupported;
inline constexpr AxResult kErrorAPIDisabled = AxResult::apiDisabled;
inline constexpr AxResult kErrorNoValue = AxResult::noValue;
// The error number an answer quotes.
inline constexpr int errorNumber(AxResult result) { return static_cast<int>(result); }
}  // namespace ax

// An element question's answer, or the AxResult that kept it back.
template <typename T>
class AxAnswer {
 public:
  AxAnswer(T value) : state_(std::move(value)) {}
  AxAnswer(AxResult failure) : state_(failure) {}
  bool ok() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  AxResult failure() const { return ok() ? AxResult::success : std::get<1>(state_); }
  // The answer, or `otherwise` when there is none.
  T valueOr(T otherwise) const { return ok() ? value() : otherwise; }

 private:
  std::variant<T, AxResult> state_;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may read and operate other applications' interfaces. Throws
  // PlatformFault(accessibilityUnreachable) when that cannot be told because the accessibility
  // service does not answer, or PlatformFault(accessibilityBusRestarted) when the bus the helper
  // joined has gone: faults of the desktop, not a permission withheld. Every other call may
  // throw the latter too rather than answer blank.
  virtual bool isProcessTrusted() = 0;
  // Asks the user (or the system) to grant trust; the outcome is learnt by asking again later.
  virtual void promptForTrust() = 0;

  // The element of the application with process id `pid`, also when it has no windows (or does
  // not exist: reads on it then fail). Never null.
  virtual AxElement applicationElement(int32_t pid) = 0;
  // The system-wide element: its AXFocusedUIElement is the focused element of the frontmost app.
  virtual AxElement systemWideElement() = 0;

  // Copies one attribute; absent (monostate) on any failure.
  virtual AxValue copyAttributeValue(const AxElement& element, std::string_view attribute) = 0;
  // Copies several attributes at once, in the order asked; each as copyAttributeValue would.
  virtual std::vector<AxValue> copyAttributeValues(const AxElement& element,
                                                   const std::vector<std::string_view>& attributes) = 0;
  // Writes one attribute; success when the element took the value.
  [[nodiscard]] virtual AxResult setAttributeValue(const AxElement& element, std::string_view attribute,
                                                   const AxValue& value) = 0;
  // Whether the attribute can be written, or why the question failed.
  [[nodiscard]] virtual AxAnswer<bool> isAttributeSettable(const AxElement& element, std::string_view attribute) = 0;
  // Performs an action (AXPress, AXScrollToVisible, AXRaise).
  [[nodiscard]] virtual AxResult performAction(const AxElement& element, std::string_view action) = 0;
  // The deepest element under the screen point (global points), asked of `element` (usually the
  // system-wide element); null when nothing is there or the call failed.
  virtual AxElement elementAtPosition(const AxElement& element, float x, float y) = 0;
  // Where the wheel would bring the element into view, for item views that scroll on nothing else
  // (neither on AXScrollToVisible nor by the focus); nothing when no item view hides the element,
  // it cannot fit in the view, or a wheel there would reach something else (a window above the
  // view, a control in it). Whether to lend the user's pointer for the wheel is the caller's choice.
  virtual std::optional<AxWheelScroll> wheelScrollTarget(const AxElement&) { return std::nullopt; }
  // Whether two references denote the same element.
  virtual bool isEqual(const AxElement& a, const AxElement& b) = 0;
  // The first `limit` elements of the depth-first pre-order walk from the application element of
  // `pid` (at depth 0) that goes at most `maxDepth` levels below it, in walk order, each with
  // `attributes` as copyAttributeValues reads them; an element's children are its AXChildren. A
  // backend may find the application and read them in bulk; this one reads element by element.
  virtual std::vector<std::vector<AxValue>> walkApplicationPrefix(int32_t pid, int maxDepth, size_t limit,
                                                                  const std::vector<std::string_view>& attributes);
  // `attributes` of the element with the keyboard focus (the system-wide element's
  // AXFocusedUIElement), as copyAttributeValues reads them; nothing when no element has it. A
  // backend may find and read it without handing the element out.
  virtual std::optional<std::vector<AxValue>> focusedElementValues(const std::vector<std::string_view>& attributes);
  // Whether the element with the keyboard focus is a password field: its keystrokes are secure
  // keyboard entry, which synthetic keystrokes cannot reach.
  virtual bool passwordFieldFocused() = 0;

  // Takes in what applications reported (focus moves, changed names) while the helper waited for
  // a request, so that their reports do not pile up between requests. Connects nothing anew.
  virtual void takeInReports() {}
  // Whether applications may be sending reports to take in (the helper is connected to them).
  virtual bool takesReports() const { return false; }
  // A new request begins. An application that let a call wait out its time-out is not asked
  // again for the rest of the request it happened in (its elements read as absent), so that one
  // frozen application costs one time-out per request; the next request asks it again, since it
  // may have come back.
  virtual void beginRequest() {}
  // False when the element's application let a call time out in this request: what was read of
  // it then is all that could be, not all there is.
  virtual bool answered(const AxElement&) { return true; }

 protected:
  // The walk of walkApplicationPrefix from `root`, element by element.
  std::vector<std::vector<AxValue>> walkPrefix(const AxElement& root, int maxDepth, size_t limit,
                                               const std::vector<std::string_view>& attributes);
};

}  // namespace mirvane
