#include "services/ClipboardService.h"

namespace mirvane {
namespace {

constexpr char kPasteChord[] = "Command+V";

}  // namespace

void ClipboardService::setText(const std::string& text) {
  platform_.pasteboard.clearContents();
  // Whether the platform took it is not reported: the answer is {"ok": true} either way.
  platform_.pasteboard.setString(text);
}

Json ClipboardService::getText() {
  std::optional<std::string> text = platform_.pasteboard.string();
  return Json{{"text", text ? Json(*text) : Json(nullptr)}};
}

void ClipboardService::paste(const std::optional<std::string>& text) {
  if (text) setText(*text);
  input_.hotkey(kPasteChord);
}

}  // namespace mirvane
