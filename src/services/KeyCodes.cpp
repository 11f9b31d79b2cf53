#include "services/KeyCodes.h"

#include <algorithm>

namespace mirvane::keycodes {
namespace {

constexpr KeyName kTable[] = {
    // letters
    {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
    {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"o", 31}, {"u", 32},
    {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
    // digits
    {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26}, {"8", 28},
    {"0", 29},
    // punctuation, by word and by character
    {"equal", 24}, {"=", 24}, {"minus", 27}, {"-", 27}, {"rightbracket", 30}, {"]", 30},
    {"leftbracket", 33}, {"[", 33}, {"quote", 39}, {"'", 39}, {"semicolon", 41}, {";", 41},
    {"backslash", 42}, {"\\", 42}, {"comma", 43}, {",", 43}, {"slash", 44}, {"/", 44},
    {"period", 47}, {".", 47}, {"grave", 50}, {"`", 50},
    // editing and control
    {"return", 36}, {"enter", 36}, {"tab", 48}, {"space", 49}, {"delete", 51}, {"backspace", 51},
    {"escape", 53}, {"esc", 53},
    // modifier keys
    {"command", 55}, {"shift", 56}, {"capslock", kCapsLock}, {"option", 58}, {"control", 59},
    // arrows
    {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
    // function keys
    {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100},
    {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111},
};

}  // namespace

std::span<const KeyName> table() { return kTable; }

std::optional<uint16_t> find(std::string_view lowercaseName) {
  auto it = std::find_if(std::begin(kTable), std::end(kTable),
                         [&](const KeyName& row) { return row.name == lowercaseName; });
  if (it == std::end(kTable)) return std::nullopt;
  return it->code;
}

}  // namespace mirvane::keycodes
