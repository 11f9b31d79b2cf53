#pragma once
// The shape of the method table: one row per JSON-RPC method, holding what a caller has to know
// about it (its description, its parameters with their types and defaults, what it does to the
// desktop) beside the operation it runs. The router runs the rows, the MCP front end turns them
// into tool schemas and the README's method table is printed from them, so none of the three can
// drift from the others.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "rpc/Params.h"

namespace mirvane {

class HelperRouter;

// The JSON type a parameter takes. "integer" is a number without a fractional part.
enum class ParamType { string, integer, number, boolean };

struct ParamSpec {
  std::string_view name;
  ParamType type;
  std::string_view description;
  // The value used when the caller leaves the parameter out; null when leaving it out means
  // "not given" (a lookup criterion, an optional path).
  Json defaultValue = nullptr;
  bool required = false;
  // The words the method understands, compared case-insensitively; empty for free text.
  std::vector<std::string_view> words = {};
};

// What calling the method does to the user's desktop.
enum class Effect {
  reads,     // looks only (a capture writes a new file of its own, which counts as looking)
  changes,   // moves, focuses, opens or starts something, but loses nothing
  destroys,  // clicks, types, closes or replaces: what was there may be gone
};

class MethodArgs;
using MethodCall = Json (*)(HelperRouter&, const MethodArgs&);

struct MethodSpec {
  std::string_view name;
  std::string_view description;
  Effect effect;
  std::vector<ParamSpec> params;
  MethodCall call;
  // The result's "imagePath" names a fresh picture of the screen.
  bool capturesScreen = false;
  // A tool of the MCP front end only: the parent that starts `serve` speaks a fixed set of methods,
  // and these do not join it.
  bool agentsOnly = false;

  const ParamSpec* param(std::string_view paramName) const;
};

// Every method, in the table's order.
const std::vector<MethodSpec>& methodTable();
// The row named `name` (exact, case-sensitive), or nullptr.
const MethodSpec* findMethod(std::string_view name);

// A request's params as one row's operation reads them, once, into the typed arguments of its
// service: the lenient accessors of Params (a mistyped member counts as absent), with the row's
// own defaults filled in, so a default is written once, in the row. Reading a member the row does
// not declare is a mistake in the table (std::logic_error), never the caller's.
class MethodArgs {
 public:
  MethodArgs(const Params& params, const MethodSpec& method) : params_(params), method_(method) {}

  // A required string: invalidParams "Missing string param '{name}'" when absent.
  std::string string(std::string_view name) const;
  // As string(), the text handed over from the request instead of copied (Params::takeString).
  std::string takeString(std::string_view name) const;
  std::optional<std::string> optionalString(std::string_view name) const;
  std::optional<int64_t> optionalInteger(std::string_view name) const;
  // The value, or the row's default for `name`.
  std::string stringOr(std::string_view name) const;
  // A required integer the caller left out: invalidParams "Missing integer param '{name}'".
  int64_t integer(std::string_view name) const;
  bool boolean(std::string_view name) const;
  // Any JSON number (an integer too), or the row's default.
  double number(std::string_view name) const;

  // The members read so far, in reading order (a member read twice is listed twice).
  const std::vector<std::string_view>& membersRead() const { return read_; }

 private:
  // Checks that the row declares `name` and notes the read.
  void noteRead(std::string_view name) const;
  // The row's default for `name`; a parameter the row does not declare with a default is a
  // mistake in the table.
  const Json& defaultOf(std::string_view name) const;

  const Params& params_;
  const MethodSpec& method_;
  mutable std::vector<std::string_view> read_;
};

}  // namespace mirvane
