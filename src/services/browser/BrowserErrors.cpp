#include "services/browser/BrowserErrors.h"

#include <string>

#include "rpc/HelperError.h"

namespace mirvane {
namespace {

constexpr char kErrorPrefix[] = "Google Chrome got an error: ";
constexpr char kNotRunning[] = "Application isn’t running.";
constexpr char kNotAuthorized[] = "Not authorized to send Apple events to Google Chrome.";
constexpr char kTimedOut[] = "AppleEvent timed out.";
constexpr char kConnectionInvalid[] = "Connection is invalid.";

}  // namespace

void raiseBrowserFailure(const BrowserFailure& failure) {
  using Kind = BrowserFailure::Kind;
  switch (failure.kind) {
    case Kind::notScriptable:
      throw HelperError::needsPermission(permission::kAutomationGoogleChrome, kNotAuthorized);
    case Kind::notRunning:
      throw HelperError::failed(kErrorPrefix + std::string(kNotRunning));
    case Kind::noSuchTab:
      throw HelperError::failed(kErrorPrefix + std::string("Can’t get tab id ") + std::to_string(failure.tabId) +
                                " of window 1.");
    case Kind::timedOut:
      throw HelperError::failed(kErrorPrefix + std::string(kTimedOut));
    case Kind::connectionLost:
      throw HelperError::failed(kErrorPrefix + std::string(kConnectionInvalid));
    case Kind::refused:
      break;
  }
  throw HelperError::failed(kErrorPrefix + failure.detail);
}

}  // namespace mirvane
