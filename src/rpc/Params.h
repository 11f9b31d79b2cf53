#pragma once
// A request's params object and the five accessors every operation reads it through.
//
// Absent means: the key is missing, or its value has a type the accessor does not take
// (null included). Only string() and takeString() raise. Defaults belong to the caller.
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
  // As string(), but the text is handed over rather than copied: the member is left an empty
  // string. For an operation that keeps a long text after the request is gone (the clipboard's),
  // so that the request and what keeps the text do not hold it twice. Only such an operation reads
  // a member so, once; none of them is one a fresh process answers again (see FreshProcessFallback).
  std::string takeString(std::string_view name) const;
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
  // Mutable for takeString() alone: a request's params are read once, by one operation.
  mutable Json object_;
};

}  // namespace mirvane
