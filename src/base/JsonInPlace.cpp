#include "base/JsonInPlace.h"

#include <optional>
#include <string_view>

#include "base/Text.h"

namespace mirvane {
namespace {

// The placeholder's text in the rest of the JSON text, and its value once parsed: a NUL-framed
// name no request writes unescaped and no parsed value equals unless it holds these bytes.
constexpr char kPlaceholderText[] = R"("\u0000mirvane long string\u0000")";
constexpr std::string_view kPlaceholderValue{"\0mirvane long string\0", 21};

// A string token: the offsets of its opening and closing quotes.
struct Token {
  size_t open = 0, close = 0;
  size_t length() const { return close - open; }
};

// The longest string value below the top level's own members (at depth 2 or more, never a key);
// nothing when there is none or a string does not close.
std::optional<Token> longestNestedString(std::string_view text) {
  std::optional<Token> best;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') --depth;
    if (c != '"') continue;
    const size_t open = i++;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    if (i >= text.size()) return std::nullopt;
    const Token token{open, i};
    const size_t next = text.find_first_not_of(" \t\r\n", i + 1);
    const bool key = next != std::string_view::npos && text[next] == ':';
    if (!key && depth >= 2 && (!best || token.length() > best->length())) best = token;
  }
  return best;
}

std::optional<char32_t> hex4(const char* data, size_t at, size_t end) {
  if (at + 4 > end) return std::nullopt;
  char32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = data[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= char32_t(c - '0');
    else if (c >= 'a' && c <= 'f') value |= char32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= char32_t(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

// Undoes the escapes of a string token's content, data[from, to), as the ordinary parser reads
// them, writing from data[0] on (the writing never overtakes the reading: no escape is shorter
// than what it stands for); with `write` false it only checks. The bytes written, or nothing where
// the parser refuses the token (a control character, an unknown escape, a lone surrogate).
std::optional<size_t> unescape(char* data, size_t from, size_t to, bool write) {
  size_t w = 0;
  const auto put = [&](char32_t c) {
    if (write) data[w] = static_cast<char>(c);
    ++w;
  };
  for (size_t r = from; r < to;) {
    const auto c = static_cast<unsigned char>(data[r]);
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      put(c);
      ++r;
      continue;
    }
    if (r + 1 >= to) return std::nullopt;
    const char escape = data[r + 1];
    r += 2;
    switch (escape) {
      case '"': put('"'); break;
      case '\\': put('\\'); break;
      case '/': put('/'); break;
      case 'b': put('\b'); break;
      case 'f': put('\f'); break;
      case 'n': put('\n'); break;
      case 'r': put('\r'); break;
      case 't': put('\t'); break;
      case 'u': {
        auto unit = hex4(data, r, to);
        if (!unit) return std::nullopt;
        r += 4;
        char32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (r + 6 > to || data[r] != '\\' || data[r + 1] != 'u') return std::nullopt;
          auto low = hex4(data, r + 2, to);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          r += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (cp < 0x80) {
          put(cp);
        } else if (cp < 0x800) {
          put(0xC0 | (cp >> 6));
          put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          put(0xE0 | (cp >> 12));
          put(0x80 | ((cp >> 6) & 0x3F));
          put(0x80 | (cp & 0x3F));
        } else {
          put(0xF0 | (cp >> 18));
          put(0x80 | ((cp >> 12) & 0x3F));
          put(0x80 | ((cp >> 6) & 0x3F));
          put(0x80 | (cp & 0x3F));
        }
        break;
      }
      default: return std::nullopt;
    }
  }
  return w;
}

// The one value of `json` that equals the placeholder; nothing when there is not exactly one.
Json* placeholderIn(Json& json, int& found) {
  Json* slot = nullptr;
  if (json.is_string()) {
    if (json.get_ref<const std::string&>() == kPlaceholderValue) {
      ++found;
      return &json;
    }
  } else if (json.is_structured()) {
    for (auto& item : json) {
      if (Json* inner = placeholderIn(item, found)) slot = inner;
    }
  }
  return slot;
}

}  // namespace

Json readJsonTakingLongString(std::string& text, size_t minimumBytes) {
  const auto parse = [](std::string_view t) { return Json::parse(t.begin(), t.end(), nullptr, false); };
  const auto token = longestNestedString(text);
  if (!token || token->length() < minimumBytes) return parse(text);
  // Checked whole before anything is written: a token the parser would refuse leaves the text
  // for it to refuse.
  if (!text::isValidUtf8(std::string_view(text).substr(token->open + 1, token->length() - 1)) ||
      !unescape(text.data(), token->open + 1, token->close, false)) {
    return parse(text);
  }
  std::string rest = text.substr(0, token->open);
  rest += kPlaceholderText;
  rest.append(text, token->close + 1);
  Json value = parse(rest);
  if (value.is_discarded()) return value;  // the string was sound, so the text is not JSON either
  int found = 0;
  Json* slot = placeholderIn(value, found);
  if (found != 1) return parse(text);
  text.resize(*unescape(text.data(), token->open + 1, token->close, true));
  *slot = Json(std::move(text));
  text = std::move(rest);
  return value;
}

}  // namespace mirvane
