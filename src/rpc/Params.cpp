#include "rpc/Params.h"

#include <cmath>
#include <limits>
#include <utility>

#include "rpc/HelperError.h"

namespace mirvane {

Params::Params() : object_(Json::object()) {}

Params::Params(Json object) : object_(object.is_object() ? std::move(object) : Json::object()) {}

const Json* Params::find(std::string_view name) const {
  auto it = object_.find(name);
  return it == object_.end() ? nullptr : &*it;
}

bool Params::has(std::string_view name) const { return find(name) != nullptr; }

std::string Params::string(std::string_view name) const {
  if (auto value = optionalString(name)) return *value;
  throw HelperError::invalidParams("Missing string param '" + std::string(name) + "'");
}

std::string Params::takeString(std::string_view name) const {
  auto it = object_.find(name);
  if (it == object_.end() || !it->is_string()) return string(name);  // raises
  std::string text;
  text.swap(it->get_ref<std::string&>());
  return text;
}

std::optional<std::string> Params::optionalString(std::string_view name) const {
  const Json* value = find(name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<int64_t> Params::integer(std::string_view name) const {
  const Json* value = find(name);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    uint64_t u = value->get<uint64_t>();
    return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
  }
  if (value->is_number_float()) {
    double d = std::trunc(value->get<double>());
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
  }
  return std::nullopt;
}

std::optional<int64_t> Params::int64(std::string_view name) const { return integer(name); }

std::optional<bool> Params::boolean(std::string_view name) const {
  const Json* value = find(name);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_float()) return value->get<double>() != 0.0;
  if (value->is_number()) return value->get<int64_t>() != 0;
  return std::nullopt;
}

}  // namespace mirvane
