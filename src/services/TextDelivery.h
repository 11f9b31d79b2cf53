#pragma once
// Typing with proof ("keyboard.type", and "ax.type" when a value cannot be written): puts text
// into the focused text field by writing its value, by Unicode keystrokes or by pasting, then
// reads the field back to check that the text landed at the caret (or, when replacing, that the
// field holds exactly the text). "auto" tries the methods in a fixed order and stops at the first
// that changed the field, so text is never delivered twice. It needs the accessibility facility
// (the field), the event poster (keystrokes), the pasteboard and the paste chord, nothing more.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "base/Json.h"
#include "services/KeyChords.h"
#include "services/accessibility/AxElements.h"

namespace mirvane {

// Who chose the field that has the focus. Keystrokes go into a password field only when the
// caller named that very field and focused it itself ("ax.type"); text for whatever has the focus
// ("keyboard.type") is refused there, as secure keyboard entry refuses it.
enum class FieldChoice { whateverHasFocus, namedByCaller };

class TextDelivery {
 public:
  explicit TextDelivery(Platform platform);

  // "keyboard.type": a typing result (nine keys) or a refusal (four keys); raises needsPermission
  // without accessibility trust and invalidParams for an unknown method word.
  Json typeText(const std::string& text, int64_t delayMs, const std::string& method, bool replace,
                FieldChoice field = FieldChoice::whateverHasFocus);

  // The delivery methods "auto" tries, in order, for a field in the given state.
  static std::vector<std::string> autoAttempts(const std::string& text, bool writable,
                                               const std::optional<std::string>& before, bool replace);
  // Whether `after` is `before` with `typed` inserted at one position (grapheme clusters,
  // canonical equivalence).
  static bool insertedAtCaret(const std::string& before, const std::string& after, const std::string& typed);
  static bool containsHangul(const std::string& text);

 private:
  // What the field held before delivery: its value, and for a field that hides its text
  // (`hidden`, a password field) the number of characters it shows, when it tells.
  struct Before {
    std::optional<std::string> value;
    bool hidden = false;
    std::optional<int64_t> length;
  };
  // A delivery to a hidden field is judged by its length where that shows; elsewhere it is
  // answered delivered but not verifiable, and no second method follows it.
  Json deliverText(const std::string& method, const std::string& text, const AxElement& element,
                   const Before& before, int64_t delayMs, bool replace);
  // Types the text character by character; the number of characters that went out (it stops at
  // the first that does not).
  size_t postUnicode(const std::string& text, int64_t delayMs);
  Json readBack(const std::string& used, const std::string& text, const AxElement& element, const Before& before,
                bool replace);
  // A hidden field's read-back: the characters it shows against those it showed before.
  Json lengthReadBack(const std::string& used, const std::string& text, const AxElement& element,
                      const Before& before, bool replace);
  // Reads `read` until `done` holds for what it gives, or it changed from `before` and then held
  // still, or the wait's bound passed. Keystrokes and pastes travel through the application's
  // event queue (a browser's page, then its accessibility tree): they may show a moment after the
  // fixed pause, the text in part first.
  std::optional<std::string> settledReading(const std::function<std::optional<std::string>()>& read,
                                            const std::function<bool(const std::optional<std::string>&)>& done,
                                            const std::optional<std::string>& before);
  bool isTextTarget(const AxElement& element, const std::string& role);

  Platform platform_;
  KeyChords chords_;  // the paste chord
  AxElements elements_;
};

}  // namespace mirvane
