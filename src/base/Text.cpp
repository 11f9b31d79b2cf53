#include "base/Text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace mirvane::text {
namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Runs utf8proc_map with `options`; nullopt-like empty result with ok=false on invalid input.
bool mapUtf8(std::string_view s, int options, std::string& out) {
  utf8proc_uint8_t* mapped = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &mapped,
                                    static_cast<utf8proc_option_t>(options));
  if (n < 0) return false;
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
  out.assign(reinterpret_cast<const char*>(mapped), static_cast<size_t>(n));
  return true;
}

bool isSpaceCodePoint(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string nfc(std::string_view s) {
  if (isAscii(s)) return std::string(s);
  std::string out;
  if (!mapUtf8(s, UTF8PROC_STABLE | UTF8PROC_COMPOSE, out)) return std::string(s);
  return out;
}

bool isNfc(std::string_view s) { return isAscii(s) || nfc(s) == s; }

namespace {

// Calls `atBreak(offset)` at each boundary between two clusters of s, in order, until it answers
// false. An invalid byte is a cluster of its own.
template <typename AtBreak>
void forEachGraphemeBreak(std::string_view s, AtBreak atBreak) {
  utf8proc_int32_t state = 0, previous = -1;
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0) {
      cp = -1;
      len = 1;
    }
    if (previous != -1 && (cp == -1 || utf8proc_grapheme_break_stateful(previous, cp, &state)) && !atBreak(i)) return;
    previous = cp == -1 ? 0xFFFD : cp;
    i += static_cast<size_t>(len);
  }
}

}  // namespace

std::vector<std::string> graphemes(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  forEachGraphemeBreak(s, [&](size_t at) {
    out.emplace_back(s.substr(start, at - start));
    start = at;
    return true;
  });
  if (start < s.size()) out.emplace_back(s.substr(start));
  return out;
}

size_t graphemeCount(std::string_view s) {
  if (isAscii(s)) {
    // CR LF is the one ASCII pair that forms a single cluster.
    size_t n = s.size();
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == '\r' && s[i + 1] == '\n') --n;
    return n;
  }
  return graphemes(s).size();
}

size_t graphemePrefixLength(std::string_view s, size_t count) {
  // Counted up to `count` only: a page's text may be megabytes.
  if (count == 0) return 0;
  size_t clusters = 0, length = s.size();
  forEachGraphemeBreak(s, [&](size_t at) {
    if (++clusters < count) return true;
    length = at;
    return false;
  });
  return length;
}

std::string prefixGraphemes(std::string_view s, size_t count) {
  return std::string(s.substr(0, graphemePrefixLength(s, count)));
}

std::string lower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::u32string cps = toCodePoints(s);
  for (char32_t& c : cps) c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  return fromCodePoints(cps);
}

std::string foldCase(std::string_view s) {
  if (isAscii(s)) return lower(s);
  std::string out;
  if (!mapUtf8(s, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD, out)) return lower(s);
  return out;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return false;
  return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

bool equalsCaseInsensitive(std::string_view a, std::string_view b) { return foldCase(a) == foldCase(b); }

namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 when there is none.
size_t validSequenceLength(const unsigned char* p, size_t n, size_t i) {
  unsigned char c = p[i];
  if (c < 0x80) return 1;
  size_t len;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 0;
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return len;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0, len; i < s.size(); i += len)
    if ((len = validSequenceLength(p, s.size(), i)) == 0) return false;
  return true;
}

std::string replaceInvalidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = validSequenceLength(p, s.size(), i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool isBlank(std::string_view s) {
  // Decoded as it goes: a request line is not blank from its first character on, and copying a
  // line of many megabytes into code points first would cost more than answering it.
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0 || !isSpaceCodePoint(static_cast<char32_t>(cp))) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string trim(std::string_view s) {
  std::u32string cps = toCodePoints(s);
  size_t b = 0, e = cps.size();
  while (b < e && isSpaceCodePoint(cps[b])) ++b;
  while (e > b && isSpaceCodePoint(cps[e - 1])) --e;
  return fromCodePoints(std::u32string_view(cps).substr(b, e - b));
}

std::u32string toCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (len <= 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(static_cast<char32_t>(cp));
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string fromCodePoints(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    utf8proc_uint8_t buf[4];
    auto len = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

}  // namespace mirvane::text
