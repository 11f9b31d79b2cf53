#include "rpc/RequestId.h"

#include <cmath>
#include <cstdlib>

#include "base/Json.h"

namespace mirvane {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// The end of the string starting with the quote at `at`, past its closing quote.
size_t stringEnd(std::string_view text, size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') ++at;
    else if (text[at] == '"') return at + 1;
  }
  return text.size();
}

// The end of the value starting at `at`: past a string, a balanced array or object, or a literal.
size_t valueEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return stringEnd(text, at);
  if (text[at] == '[' || text[at] == '{') {
    int depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        at = stringEnd(text, at);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return at + 1;
      ++at;
    }
    return at;
  }
  while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && !isSpace(text[at])) ++at;
  return at;
}

bool namesId(std::string_view key) {
  if (key == "\"id\"") return true;
  // A name written with escapes ("\u0069d") is still "id".
  if (key.find('\\') == std::string_view::npos) return false;
  Json name = Json::parse(key, nullptr, false);
  return name.is_string() && name.get_ref<const std::string&>() == "id";
}

bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }

bool overflows(std::string_view number) {
  // Only an exponent or some 300 digits take a number past a double's range.
  if (number.size() < 300 && number.find_first_of("eE") == std::string_view::npos) return false;
  const std::string text(number);
  return std::isinf(std::strtod(text.c_str(), nullptr));
}

}  // namespace

std::optional<TamedNumbers> tameHugeNumbers(std::string_view request) {
  const std::optional<std::string_view> id = requestIdText(request);
  std::optional<TamedNumbers> tamed;
  size_t copied = 0;
  for (size_t at = 0; at < request.size();) {
    if (request[at] == '"') {
      at = stringEnd(request, at);
      continue;
    }
    if (!startsNumber(request[at])) {
      ++at;
      continue;
    }
    const size_t end = valueEnd(request, at);
    const std::string_view number = request.substr(at, end - at);
    if (overflows(number)) {
      if (!tamed) tamed.emplace();
      tamed->text.append(request.substr(copied, at - copied)).append("0");
      copied = end;
      if (!id || number.data() != id->data()) tamed->outsideId = true;
    }
    at = end;
  }
  if (tamed) tamed->text.append(request.substr(copied));
  return tamed;
}

std::optional<std::string_view> requestIdText(std::string_view request) {
  std::optional<std::string_view> found;
  size_t at = skipSpace(request, 0);
  if (at >= request.size() || request[at] != '{') return found;
  at = skipSpace(request, at + 1);
  while (at < request.size() && request[at] == '"') {
    const size_t keyEnd = stringEnd(request, at);
    const std::string_view key = request.substr(at, keyEnd - at);
    at = skipSpace(request, keyEnd);
    if (at >= request.size() || request[at] != ':') break;
    const size_t valueStart = skipSpace(request, at + 1);
    const size_t end = valueEnd(request, valueStart);
    if (namesId(key)) found = request.substr(valueStart, end - valueStart);
    at = skipSpace(request, end);
    if (at < request.size() && request[at] == ',') at = skipSpace(request, at + 1);
  }
  return found;
}

}  // namespace mirvane
