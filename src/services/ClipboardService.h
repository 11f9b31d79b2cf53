#pragma once
// Plain-text access to the system clipboard. Other content on it (images, rich text, files) is
// neither read nor kept: writing always empties it first.
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"
#include "services/KeyChords.h"

namespace mirvane {

class ClipboardService {
 public:
  explicit ClipboardService(Platform platform) : platform_(platform), chords_(platform) {}

  // Replaces the clipboard's content with `text` (kept by the clipboard: moved in, not copied).
  void setText(std::string text);
  // {"text": the clipboard's text, or null when it holds none}
  Json getText();
  // Puts `text` on the clipboard when given, then sends Command+V to the frontmost application.
  void paste(std::optional<std::string> text);

 private:
  Platform platform_;
  KeyChords chords_;  // the paste chord
};

}  // namespace mirvane
