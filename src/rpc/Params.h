#pragma once
// A request's params object and the five accessors every operation reads it through.
//
// Absent means: the key is missing, or its value has a type the accessor does not take
// (null included). Only string() raises. Defaults belong to the caller.
//
// Numbers outside the signed 64-bit range saturate to its ends in integer() and int64(), so a
// huge handle finds no window and a huge coordinate is clamped by its caller, never wrapped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace mirvane {

class Params {
 public:
  Params();  // the empty params object
  explicit Params(Json object);  // anything but an object counts as empty

  // A JSON string, else invalidParams "Missing string param '{name}'".
  std::string string(std::string_view name) const;
  std::optional<std::string> optionalString(std::string_view name) const;
  // A number (truncated toward zero) or a boolean (1 or 0).
  std::optional<int64_t> integer(std::string_view name) const;
  // The reader for window handles; behaves as integer().
  std::optional<int64_t> int64(std::string_view name) const;
  // A boolean, or a number (0 is false, anything else true).
  std::optional<bool> boolean(std::string_view name) const;

  bool has(std::string_view name) const;
  const Json* find(std::string_view name) const;  // the raw member, or nullptr
  const Json& object() const { return object_; }

 private:
  Json object_;
};

}  // namespace mirvane
