#pragma once
// The keyboard and pasteboard as browser control uses them: chords and keys sent to whatever has
// the focus (Chrome, once it was focused), and the URL handed to the address bar by pasting. The
// router binds this to a fresh InputService for each action.
#include <string>

namespace mirvane {

class BrowserKeyboard {
 public:
  virtual ~BrowserKeyboard() = default;
  // A chord such as "Command+R", as "keyboard.hotkey" reads it; unknown keys raise its error.
  virtual void hotkey(const std::string& keys) = 0;
  // One key such as "Escape", as "keyboard.press" reads it.
  virtual void keyPress(const std::string& key) = 0;
  // Replaces the pasteboard's content with `text`.
  virtual void setPasteboardText(const std::string& text) = 0;
};

}  // namespace mirvane
