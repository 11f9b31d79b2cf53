#include "services/browser/AppleScriptRunner.h"

#include "rpc/HelperError.h"
#include "base/Text.h"

namespace mirvane {
namespace {

constexpr char kNotCreated[] = "Unable to create AppleScript";
constexpr char kScriptFailed[] = "AppleScript failed";
// The Apple event error for "not authorised to send Apple events".
constexpr int64_t kNotAuthorized = -1743;
constexpr const char* kRefusalWords[] = {"not authorized", "not allowed"};

}  // namespace

std::string AppleScriptRunner::run(const std::string& source) {
  ScriptOutcome outcome = appleScript_.run(source);
  switch (outcome.status) {
    case ScriptOutcome::Status::notCompiled:
      throw HelperError::failed(kNotCreated);
    case ScriptOutcome::Status::failed: {
      std::string message = outcome.errorMessage.value_or(kScriptFailed);
      bool refused = outcome.errorNumber == kNotAuthorized;
      for (const char* words : kRefusalWords) refused = refused || text::containsCaseInsensitive(message, words);
      if (refused) throw HelperError::needsPermission(permission::kAutomationGoogleChrome, message);
      throw HelperError::failed(message);
    }
    case ScriptOutcome::Status::succeeded:
      break;
  }
  return outcome.text.value_or("");
}

}  // namespace mirvane
