#include "services/ClipboardService.h"

#include <utility>

#include "services/PlatformFaults.h"

namespace mirvane {

void ClipboardService::setText(std::string text) {
  platform_.pasteboard.clearContents();
  // An answer of ok must be true: text the clipboard did not take is an error.
  if (!platform_.pasteboard.setString(std::move(text))) throw clipboardNotTaken();
}

Json ClipboardService::getText() {
  std::optional<std::string> text = platform_.pasteboard.string();
  return Json{{"text", text ? Json(*text) : Json(nullptr)}};
}

void ClipboardService::paste(std::optional<std::string> text) {
  if (text) setText(std::move(*text));
  chords_.press(kPasteChord);
}

}  // namespace mirvane
