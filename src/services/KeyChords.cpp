#include "services/KeyChords.h"

#include <string_view>
#include <vector>

#include "base/Text.h"
#include "rpc/HelperError.h"
#include "services/KeyCodes.h"

namespace mirvane {
namespace {

// Events that did not go out: the answer says so instead of ok.
constexpr char kNoInjection[] =
    "The display offers no synthetic input, so nothing was posted. Enable input injection on the display "
    "(the X server's XTest extension), then retry.";
constexpr char kNoKeys[] = "keys required";

struct ModifierWord {
  std::string_view word;
  uint64_t flag;
};
constexpr ModifierWord kModifierWords[] = {
    {"cmd", eventflags::kCommand}, {"command", eventflags::kCommand}, {"meta", eventflags::kCommand},
    {"ctrl", eventflags::kControl}, {"control", eventflags::kControl},
    {"alt", eventflags::kOption},  {"option", eventflags::kOption},
    {"shift", eventflags::kShift},
};

// Chord pieces: split at "+" and ",", each trimmed of spaces and tabs (not line breaks), empties dropped.
std::vector<std::string> chordPieces(const std::string& keys) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= keys.size()) {
    size_t end = keys.find_first_of("+,", start);
    if (end == std::string::npos) end = keys.size();
    std::string piece = keys.substr(start, end - start);
    size_t first = piece.find_first_not_of(" \t");
    if (first != std::string::npos) {
      size_t last = piece.find_last_not_of(" \t");
      pieces.push_back(piece.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return pieces;
}

}  // namespace

uint16_t keyCodeOf(const std::string& key) {
  if (auto code = keycodes::find(text::lower(key))) return *code;
  throw HelperError::invalidParams("Unknown key '" + key + "'");
}

void requirePosted(PostOutcome outcome, const std::string& key) {
  switch (outcome) {
    case PostOutcome::posted: return;
    case PostOutcome::noInjection: throw HelperError::failed(kNoInjection);
    case PostOutcome::noKey:
      throw HelperError::failed("No key of the keyboard types '" + key + "', so it was not pressed.");
  }
}

void KeyChords::press(const std::string& keys) {
  std::vector<std::string> pieces = chordPieces(keys);
  if (pieces.empty()) throw HelperError::invalidParams(kNoKeys);
  uint64_t flags = 0;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    std::string word = text::lower(pieces[i]);
    for (const auto& modifier : kModifierWords) {
      if (modifier.word == word) flags |= modifier.flag;
    }
  }
  uint16_t code = keyCodeOf(pieces.back());
  requirePosted(post(code, true, flags), pieces.back());
  platform_.clock.sleepMillis(kKeyHoldMillis);
  requirePosted(post(code, false, flags), pieces.back());
}

PostOutcome KeyChords::post(uint16_t code, bool down, uint64_t flags) {
  // The frontmost application is asked afresh for each event, so a focus change between the two
  // sends the release to the new one. Chords come from the combined session state.
  auto app = platform_.workspace.frontmostApplication();
  EventTarget target = app && app->pid > 0 ? EventTarget::process(app->pid) : EventTarget::sessionTap();
  return platform_.events.postKey(KeyEvent{EventSourceState::combinedSession, code, down, flags, {}}, target);
}

}  // namespace mirvane
