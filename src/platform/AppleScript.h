#pragma once
// Running an AppleScript source text, synchronously, and getting its result as text. The helper
// only ever sends the Chrome scripts of its own ChromeScripts table.
#include <cstdint>
#include <optional>
#include <string>

namespace mirvane {

struct ScriptOutcome {
  enum class Status {
    notCompiled,  // the source did not compile into a script object
    failed,       // it compiled, and running it reported an error
    succeeded,
  };
  Status status = Status::notCompiled;
  // On success: the result coerced to text, or nothing when the result has no text value.
  std::optional<std::string> text;
  // On failure: the error's message and number, each when the platform gave one.
  std::optional<std::string> errorMessage;
  std::optional<int64_t> errorNumber;

  static ScriptOutcome success(std::optional<std::string> text) {
    return {Status::succeeded, std::move(text), std::nullopt, std::nullopt};
  }
  static ScriptOutcome failure(std::optional<std::string> message, std::optional<int64_t> number = std::nullopt) {
    return {Status::failed, std::nullopt, std::move(message), number};
  }
  static ScriptOutcome notCompiled() { return {}; }
};

class AppleScript {
 public:
  virtual ~AppleScript() = default;
  // Compiles and runs `source` on the calling thread and blocks until it has finished.
  virtual ScriptOutcome run(const std::string& source) = 0;
};

}  // namespace mirvane
