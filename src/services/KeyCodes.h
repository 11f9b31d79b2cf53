#pragma once
// The key name table: lowercase key names to ANSI-layout virtual key codes. It has exactly these
// names and no others (no keypad, Home, End, Page keys, forward delete or short modifier names).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mirvane::keycodes {

struct KeyName {
  std::string_view name;  // lowercase
  uint16_t code;
};

// Every row of the table, in table order.
std::span<const KeyName> table();
// The code of a name that is already lowercase; nothing when the table has no such name.
std::optional<uint16_t> find(std::string_view lowercaseName);

inline constexpr uint16_t kCapsLock = 57;

}  // namespace mirvane::keycodes
