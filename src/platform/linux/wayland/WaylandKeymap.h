#pragma once
// The keymap the helper's virtual keyboard types with, written by the helper: the keys of the key
// name table at keycodes of their own, and spare keycodes that take any character the text asks
// for (a keysym of its own at the first level), so every character can be typed whatever layout
// the user has. A character gets a spare keycode on first use; when all are taken, the one used
// longest ago is given to the new character. The text changes then and must be sent again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::linux_backend {

// XKB real modifier masks, in the order every keymap has them.
namespace xkbmods {
inline constexpr uint32_t kShift = 1u << 0;
inline constexpr uint32_t kLock = 1u << 1;
inline constexpr uint32_t kControl = 1u << 2;
inline constexpr uint32_t kMod1 = 1u << 3;
}  // namespace xkbmods

class WaylandKeymap {
 public:
  WaylandKeymap();

  // The keycode (XKB numbering, evdev + 8) of the key name table's key `code`, and the modifier
  // it holds when it is a modifier key (0 otherwise); nothing when the table has no such key.
  struct Key {
    uint32_t keycode = 0;
    uint32_t modifier = 0;
    bool capsLock = false;
  };
  std::optional<Key> keyForCode(uint16_t code) const;
  // The keycode that types `codePoint`; `changed` tells that the keymap text changed for it.
  // Nothing for a code point that has no keysym (a lone surrogate, say).
  std::optional<uint32_t> keycodeForCodePoint(char32_t codePoint, bool& changed);
  // The keymap in XKB's text form.
  std::string text() const;

 private:
  struct Slot {
    uint32_t keycode = 0;
    uint32_t keysym = 0;  // 0 while free
    uint64_t lastUse = 0;
  };
  std::vector<Slot> spares_;
  uint64_t uses_ = 0;
};

}  // namespace mirvane::linux_backend
