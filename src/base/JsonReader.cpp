#include "base/JsonReader.h"

#include <simdjson.h>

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

}  // namespace

Json readJson(std::string_view text) {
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

}  // namespace mirvane
