#pragma once
// Key chords ("Command+V", "ctrl,alt,delete") sent to the frontmost application: the one thing
// text delivery, the clipboard's paste and the input service's hotkey share. Cheap to build from
// the platform; it needs the event poster, the workspace (who is in front) and the clock.
#include <cstdint>
#include <string>

#include "platform/EventPoster.h"
#include "platform/Platform.h"

namespace mirvane {

// How long a key (single or the last of a chord) is held down.
inline constexpr int64_t kKeyHoldMillis = 20;
// The chord that pastes the clipboard into the focused field.
inline constexpr char kPasteChord[] = "Command+V";

// The key code of a key name in any case; raises invalidParams "Unknown key '{key}'" otherwise.
uint16_t keyCodeOf(const std::string& key);
// Raises failed for an event that did not go out (no input injection on the display, or no key
// for `key`, which names it in the message).
void requirePosted(PostOutcome outcome, const std::string& key = "");

class KeyChords {
 public:
  explicit KeyChords(Platform platform) : platform_(platform) {}

  // Presses and releases the chord: its modifier words, then its last piece as the key. Raises
  // invalidParams for an empty chord or an unknown key before anything is posted, failed when an
  // event did not go out.
  void press(const std::string& keys);

 private:
  PostOutcome post(uint16_t code, bool down, uint64_t flags);

  Platform platform_;
};

}  // namespace mirvane
