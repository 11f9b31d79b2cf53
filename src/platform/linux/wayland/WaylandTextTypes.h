#pragma once
// The clipboard's text types, in the order they are preferred.
#include <cstddef>
#include <iterator>
#include <string>

namespace mirvane::linux_backend {

inline constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

// A type's place in that order; -1 for one that is not text.
inline int textTypeRank(const std::string& mime) {
  for (size_t i = 0; i < std::size(kTextTypes); ++i)
    if (mime == kTextTypes[i]) return int(i);
  return -1;
}

}  // namespace mirvane::linux_backend
