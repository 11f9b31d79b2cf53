#include "services/TextDelivery.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/AccessibilitySubroles.h"
#include "platform/PlatformFault.h"
#include "rpc/HelperError.h"
#include "base/Text.h"

namespace mirvane {
namespace {

constexpr char kNeedsTrust[] = "Accessibility permission is required to type.";
constexpr char kBadMethod[] = "keyboard_type method must be auto, set_value, keys, or paste.";
constexpr char kNotDelivered[] = "Typed text did not match the focused value.";
constexpr char kMismatch[] =
    "Text was delivered but the read-back did not match an insert at the caret. No second method was used.";
constexpr char kNotWritable[] = "AXValue could not be set.";
constexpr char kNotVerifiable[] =
    "Text was delivered once, but the field does not show its content (a password field, or a value that "
    "cannot be read), so it could not be read back. Do not type it again.";
constexpr char kWouldReplace[] =
    "set_value replaces the whole field. Pass replace:true to replace it, or use keys or paste to insert.";
constexpr char kSecureInput[] = "Secure input is on, so keystrokes cannot be delivered.";
constexpr char kNoFocus[] = "No focused element. Focus a text field, then retry.";
constexpr char kNotATextField[] = "not a text field";
constexpr char kKeysNotPosted[] =
    "The keystrokes could not be posted (no synthetic input on the display, or no key for a character).";
constexpr char kKeysPartlyPosted[] =
    "Only part of the text could be typed: a character has no key on this keyboard. No second method was used.";
constexpr char kClipboardUnreadable[] =
    "The clipboard's text could not be kept aside, so nothing was pasted (pasting would lose it).";
constexpr char kClipboardRefused[] = "The clipboard did not take the text, so nothing was pasted.";
constexpr char kClipboardNotRestored[] = " The clipboard could not be given back its earlier text.";

constexpr std::array<std::string_view, 5> kTextRoles = {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField",
                                                        "AXTextView"};
constexpr std::array<std::string_view, 3> kExcludedRoles = {"AXButton", "AXCheckBox", "AXRadioButton"};

constexpr size_t kReadbackCharacters = 180;
constexpr size_t kLongestCaretBefore = 4000;
constexpr int64_t kSettleAfterValueMs = 120;  // after "set_value" and "keys"
constexpr int64_t kSettleAfterPasteMs = 200;
constexpr int64_t kKeyHoldMs = 12;
constexpr int64_t kKeyGapMs = 8;
// The caller's pauses between characters add up to a minute at most, as a move lasts a minute at
// most, so that no request holds the loop for longer than that on a caller's say-so.
constexpr int64_t kMaxCallerPausesMs = 60'000;

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

Json refusal(const std::string& reason, const std::string& message) {
  return Json{{"ok", false}, {"verified", false}, {"reason", reason}, {"message", message}};
}

Json attempt(const std::string& method, bool matched, bool delivered, const std::string& readback,
             const std::string& reason, const std::string& message) {
  return Json{{"ok", matched},          {"verified", matched}, {"usedMethod", method}, {"method", method},
              {"readback", readback},   {"matched", matched},  {"delivered", delivered}, {"reason", reason},
              {"message", message}};
}

std::vector<std::string> canonicalGraphemes(const std::string& s) { return text::graphemes(text::nfc(s)); }

}  // namespace

TextDelivery::TextDelivery(Platform platform)
    : platform_(platform), chords_(platform), elements_(platform.accessibility) {}

bool TextDelivery::containsHangul(const std::string& text) {
  for (char32_t c : text::toCodePoints(text)) {
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3)) return true;
  }
  return false;
}

bool TextDelivery::insertedAtCaret(const std::string& before, const std::string& after, const std::string& typed) {
  auto b = canonicalGraphemes(before);
  auto a = canonicalGraphemes(after);
  auto t = canonicalGraphemes(typed);
  if (t.empty()) return a == b;
  if (b.size() + t.size() != a.size() || b.size() > kLongestCaretBefore) return false;
  for (size_t i = 0; i <= b.size(); ++i) {
    if (std::equal(b.begin(), b.begin() + static_cast<ptrdiff_t>(i), a.begin()) &&
        std::equal(t.begin(), t.end(), a.begin() + static_cast<ptrdiff_t>(i)) &&
        std::equal(b.begin() + static_cast<ptrdiff_t>(i), b.end(), a.begin() + static_cast<ptrdiff_t>(i + t.size()))) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> TextDelivery::autoAttempts(const std::string& text, bool writable,
                                                    const std::optional<std::string>& before, bool replace) {
  bool setFirst = writable && (!before || before->empty() || replace);
  if (containsHangul(text)) {
    return setFirst ? std::vector<std::string>{"set_value", "paste"} : std::vector<std::string>{"paste"};
  }
  return setFirst ? std::vector<std::string>{"set_value", "keys", "paste"} : std::vector<std::string>{"keys", "paste"};
}

bool TextDelivery::isTextTarget(const AxElement& element, const std::string& role) {
  if (contains(kTextRoles, role)) return true;
  auto settable = platform_.accessibility.isAttributeSettable(element, ax::kValue);
  return settable.valueOr(false) && !contains(kExcludedRoles, role);
}

Json TextDelivery::typeText(const std::string& text, int64_t delayMs, const std::string& method, bool replace) {
  auto& ax = platform_.accessibility;
  if (!ax.isProcessTrusted()) throw HelperError::needsPermission(permission::kAccessibility, kNeedsTrust);
  AxElement element = elements_.element(ax.systemWideElement(), ax::kFocusedUIElement);
  // Secure keyboard entry: the service asks whether a password field has the focus.
  if (ax.passwordFieldFocused()) return refusal("secure_input", kSecureInput);
  if (!element) return refusal("no_focused_text", kNoFocus);
  std::string role = elements_.string(element, ax::kRole).value_or("");
  if (!isTextTarget(element, role)) {
    return refusal("no_focused_text",
                   "Focused element is " + (role.empty() ? std::string(kNotATextField) : role) +
                       ". Focus a text field, then retry.");
  }
  std::string normalised = text::lower(text::trim(method));
  if (normalised != "auto" && normalised != "set_value" && normalised != "keys" && normalised != "paste") {
    throw HelperError::invalidParams(kBadMethod);
  }
  if (auto front = platform_.workspace.frontmostApplication()) {
    platform_.workspace.activate(front->pid, ActivationOption::ignoringOtherApps);
  }
  // The element has the focus already: the write hands it back after the activation. Whether it
  // took shows in the read-back of what was typed, as a focus lost by any other way would.
  (void)ax.setAttributeValue(element, ax::kFocused, true);
  auto before = elements_.valueStringOrNumber(element);
  bool writable = ax.isAttributeSettable(element, ax::kValue).valueOr(false);
  bool hidden = elements_.string(element, ax::kSubrole) == std::string(ax::kSecureTextFieldSubrole);

  bool isAuto = normalised == "auto";
  auto methods = isAuto ? autoAttempts(text, writable, before, replace) : std::vector<std::string>{normalised};
  Json result;
  for (const auto& each : methods) {
    result = deliverText(each, text, element, before, delayMs, replace, hidden);
    if (result["matched"].get<bool>() || result["reason"] == "not_verifiable" || result["reason"] == "partly_typed")
      return result;
    if (result["delivered"].get<bool>()) {
      result["ok"] = false;
      result["matched"] = false;
      result["reason"] = "mismatch";
      result["message"] = kMismatch;
      return result;
    }
    if (!isAuto) return result;
  }
  return result;
}

Json TextDelivery::deliverText(const std::string& method, const std::string& text, const AxElement& element,
                               const std::optional<std::string>& before, int64_t delayMs, bool replace,
                               bool hidden) {
  auto& clock = platform_.clock;
  if (method == "set_value") {
    auto& ax = platform_.accessibility;
    if (replace || !before || before->empty()) {
      if (ax.setAttributeValue(element, ax::kValue, text) != ax::kErrorSuccess) {
        return attempt(method, false, false, "", "not_writable", kNotWritable);
      }
    } else if (ax.setAttributeValue(element, ax::kSelectedText, text) != ax::kErrorSuccess) {
      return attempt(method, false, false, text::prefixGraphemes(*before, kReadbackCharacters), "would_replace",
                     kWouldReplace);
    }
    clock.sleepMillis(kSettleAfterValueMs);
    return readBack(method, text, element, before, replace, hidden);
  }
  if (method == "paste") {
    auto& pasteboard = platform_.pasteboard;
    // The user's text is kept aside first: a clipboard that cannot be read is not overwritten.
    std::optional<std::string> saved;
    try {
      saved = pasteboard.string();
    } catch (const PlatformFault& fault) {
      if (fault.kind() == PlatformFault::Kind::noDisplay || fault.kind() == PlatformFault::Kind::displayLost) throw;
      return attempt(method, false, false, "", "clipboard_unavailable", kClipboardUnreadable);
    }
    auto restore = [&] {
      pasteboard.clearContents();
      return !saved || pasteboard.setString(*saved);
    };
    pasteboard.clearContents();
    if (!pasteboard.setString(text)) {
      bool restored = restore();
      return attempt(method, false, false, "", "not_delivered",
                     std::string(kClipboardRefused) + (restored ? "" : kClipboardNotRestored));
    }
    try {
      chords_.press(kPasteChord);
    } catch (...) {
      restore();
      throw;
    }
    clock.sleepMillis(kSettleAfterPasteMs);
    Json result = readBack(method, text, element, before, false, hidden);
    if (!restore()) result["message"] = result["message"].get<std::string>() + kClipboardNotRestored;
    return result;
  }
  size_t typed = postUnicode(text, delayMs);
  if (typed == 0 && !text.empty()) return attempt(method, false, false, "", "not_posted", kKeysNotPosted);
  if (typed < text::graphemes(text).size()) return attempt(method, false, true, "", "partly_typed", kKeysPartlyPosted);
  clock.sleepMillis(kSettleAfterValueMs);
  return readBack(method, text, element, before, replace, hidden);
}

size_t TextDelivery::postUnicode(const std::string& text, int64_t delayMs) {
  auto& poster = platform_.events;
  auto& clock = platform_.clock;
  const auto characters = text::graphemes(text);
  if (!characters.empty())
    delayMs = std::min(delayMs, std::max<int64_t>(kMaxCallerPausesMs / static_cast<int64_t>(characters.size()), 1));
  size_t typed = 0;
  for (const auto& character : characters) {
    KeyEvent down{EventSourceState::hidSystem, 0, true, 0, character};
    if (poster.postKey(down, EventTarget::hidTap()) != PostOutcome::posted) break;
    clock.sleepMillis(kKeyHoldMs);
    KeyEvent up{EventSourceState::hidSystem, 0, false, 0, character};
    (void)poster.postKey(up, EventTarget::hidTap());  // the key-down decided whether it typed
    clock.sleepMillis(delayMs >= 1 ? delayMs : kKeyGapMs);
    ++typed;
  }
  return typed;
}

Json TextDelivery::readBack(const std::string& used, const std::string& text, const AxElement& element,
                            const std::optional<std::string>& before, bool replace, bool hidden) {
  auto after = elements_.valueStringOrNumber(element);
  if (hidden || !after) {
    // The text went out (the value write was taken, or the keystrokes or the paste were sent),
    // but the field does not show it: a second method would deliver it twice.
    Json result = attempt(used, false, true, "", "not_verifiable", kNotVerifiable);
    result["ok"] = true;
    return result;
  }
  std::string b = before.value_or("");
  bool matched = (!replace && (used != "set_value" || !b.empty())) ? insertedAtCaret(b, *after, text) : *after == text;
  bool delivered = *after != b;
  return attempt(used, matched, delivered, text::prefixGraphemes(*after, kReadbackCharacters),
                 matched ? "ax_value" : "not_delivered", matched ? "" : kNotDelivered);
}

}  // namespace mirvane
