#include "base/JsonReader.h"

#include <simdjson.h>

#include <optional>
#include <string>

namespace mirvane {
namespace {

Json convert(simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      Json array = Json::array();
      for (simdjson::dom::element item : simdjson::dom::array(element)) array.push_back(convert(item));
      return array;
    }
    case Type::OBJECT: {
      Json object = Json::object();
      // A repeated key keeps its first place and takes its last value, as with the ordinary parser.
      for (auto field : simdjson::dom::object(element)) object[std::string(field.key)] = convert(field.value);
      return object;
    }
    case Type::INT64: {
      // The ordinary parser makes every non-negative integer unsigned.
      const int64_t value = int64_t(element);
      if (value >= 0) return static_cast<uint64_t>(value);
      return value;
    }
    case Type::UINT64:
      return uint64_t(element);
    case Type::DOUBLE:
      return double(element);
    case Type::STRING:
      return std::string(std::string_view(element));
    case Type::BOOL:
      return bool(element);
    case Type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

std::optional<unsigned> hexUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

bool isHigh(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every escape of an unpaired surrogate turned into the escape of U+FFFD; nothing
// when it has none. Backslashes occur in JSON only inside strings, each one starting an escape.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
  std::string out;
  bool changed = false;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    auto unit = hexUnit(text, i);
    if (!unit) {
      ++i;  // a two-character escape such as \\ or \"
      continue;
    }
    if (isHigh(*unit)) {
      if (auto next = hexUnit(text, i + 6); next && isLow(*next)) {
        i += 11;
        continue;
      }
    }
    if (isHigh(*unit) || isLow(*unit)) {
      out.append(text.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
      changed = true;
    }
    i += 5;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

Json parse(std::string_view text) {
  // One parser per thread keeps its buffers between the usual texts; a rare huge one gets a parser
  // of its own, so that its buffers do not stay with the process.
  constexpr size_t kKeptCapacity = 1 << 20;
  thread_local simdjson::dom::parser kept;
  simdjson::dom::parser once;
  simdjson::dom::parser& parser = text.size() <= kKeptCapacity ? kept : once;
  simdjson::dom::element root;
  if (parser.parse(simdjson::padded_string(text)).get(root) == simdjson::SUCCESS) return convert(root);
  return Json::parse(text, nullptr, false);
}

}  // namespace

Json readJson(std::string_view text) {
  Json value = parse(text);
  if (!value.is_discarded()) return value;
  auto repaired = withLoneSurrogatesReplaced(text);
  return repaired ? parse(*repaired) : value;
}

}  // namespace mirvane
