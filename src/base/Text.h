#pragma once
// Unicode text operations on UTF-8, in one place: nobody re-implements these in a service.
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::text {

// Normalization Form C (canonical composition). Text that is not valid UTF-8 comes back unchanged.
std::string nfc(std::string_view s);
// True when `s` is already in Normalization Form C (quick for ASCII).
bool isNfc(std::string_view s);

// Extended grapheme clusters, in order, each as its own UTF-8 string.
std::vector<std::string> graphemes(std::string_view s);
size_t graphemeCount(std::string_view s);
// The first `count` grapheme clusters of `s`.
std::string prefixGraphemes(std::string_view s, size_t count);
// The length in bytes of s's first `count` grapheme clusters (all of s when it has fewer).
size_t graphemePrefixLength(std::string_view s, size_t count);

// Simple per-code-point lower-casing.
std::string lower(std::string_view s);
// Case folding plus canonical composition: the key for case-insensitive comparison.
std::string foldCase(std::string_view s);
// Locale-aware case-insensitive containment: both sides folded, then searched.
// An empty needle is contained nowhere.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);
bool equalsCaseInsensitive(std::string_view a, std::string_view b);

// Strict UTF-8 validation (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view s);
// `s` with every byte that does not begin a well-formed sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view s);
// True when every code point is white space or a line-end character in the Unicode sense.
bool isBlank(std::string_view s);
// `s` without leading and trailing white space and line ends (Unicode sense).
std::string trim(std::string_view s);

// Code points of valid UTF-8 text, and back.
std::u32string toCodePoints(std::string_view s);
std::string fromCodePoints(std::u32string_view s);

}  // namespace mirvane::text
