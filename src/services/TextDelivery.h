#pragma once
// Typing with proof ("keyboard.type", and "ax.type" when a value cannot be written): puts text
// into the focused text field by writing its value, by Unicode keystrokes or by pasting, then
// reads the field back to check that the text landed at the caret (or, when replacing, that the
// field holds exactly the text). "auto" tries the methods in a fixed order and stops at the first
// that changed the field, so text is never delivered twice. It needs the accessibility facility
// (the field), the event poster (keystrokes), the pasteboard and the paste chord, nothing more.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "base/Json.h"
#include "services/KeyChords.h"
#include "services/accessibility/AxElements.h"

namespace mirvane {

class TextDelivery {
 public:
  explicit TextDelivery(Platform platform);

  // "keyboard.type": a typing result (nine keys) or a refusal (four keys); raises needsPermission
  // without accessibility trust and invalidParams for an unknown method word.
  Json typeText(const std::string& text, int64_t delayMs, const std::string& method, bool replace);

  // The delivery methods "auto" tries, in order, for a field in the given state.
  static std::vector<std::string> autoAttempts(const std::string& text, bool writable,
                                               const std::optional<std::string>& before, bool replace);
  // Whether `after` is `before` with `typed` inserted at one position (grapheme clusters,
  // canonical equivalence).
  static bool insertedAtCaret(const std::string& before, const std::string& after, const std::string& typed);
  static bool containsHangul(const std::string& text);

 private:
  // `hidden`: the field does not show what it holds (a password field), so a delivery that went
  // out is answered delivered but not verifiable, and no second method follows it.
  Json deliverText(const std::string& method, const std::string& text, const AxElement& element,
                   const std::optional<std::string>& before, int64_t delayMs, bool replace, bool hidden);
  // Types the text character by character; the number of characters that went out (it stops at
  // the first that does not).
  size_t postUnicode(const std::string& text, int64_t delayMs);
  Json readBack(const std::string& used, const std::string& text, const AxElement& element,
                const std::optional<std::string>& before, bool replace, bool hidden);
  bool isTextTarget(const AxElement& element, const std::string& role);

  Platform platform_;
  KeyChords chords_;  // the paste chord
  AxElements elements_;
};

}  // namespace mirvane
