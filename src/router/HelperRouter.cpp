#include "router/HelperRouter.h"

#include <string_view>
#include <unordered_map>

#include "rpc/HelperError.h"

namespace mirvane {
namespace {

using Handler = Json (*)(HelperRouter&, const Params&);

struct MethodRow {
  std::string_view name;
  Handler call;
};

// The method table: one row per JSON-RPC name. Each row reads the parameters its operation
// takes (with their defaults), calls the operation and wraps the result.
const MethodRow kMethods[] = {
    {"hello",
     [](HelperRouter&, const Params&) -> Json {
       return Json{{"protocolVersion", 1}, {"name", "MirvaneMacHelper"}, {"platform", "macos"}};
     }},
};

const std::unordered_map<std::string_view, Handler>& methodIndex() {
  static const auto index = [] {
    std::unordered_map<std::string_view, Handler> map;
    for (const auto& row : kMethods) map.emplace(row.name, row.call);
    return map;
  }();
  return index;
}

}  // namespace

HelperRouter::HelperRouter(Platform platform) : platform(platform) {}

Json HelperRouter::dispatch(const std::string& method, const Params& params) {
  const auto& index = methodIndex();
  auto it = index.find(method);
  if (it == index.end()) throw HelperError::methodNotFound(method);
  return it->second(*this, params);
}

}  // namespace mirvane
