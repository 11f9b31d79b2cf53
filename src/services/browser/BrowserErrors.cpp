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
constexpr char kDialogOpen[] =
    "A JavaScript {type} dialog is open in the page: \"{message}\". The page does nothing until it is closed: "
    "call browser_handle_dialog with accept true (OK) or false (Cancel), and promptText to answer a prompt.";
constexpr char kCrashed[] =
    "The page in tab {tab} crashed. Navigate (browser_navigate) or reload it (browser_refresh) to bring it back.";
constexpr char kNoDialog[] = "No JavaScript dialog is open in tab {tab}.";

std::string filled(std::string text, const std::string& name, const std::string& value) {
  const std::string placeholder = "{" + name + "}";
  if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

Json dialogJson(const JavaScriptDialog& dialog) {
  Json shown{{"type", dialog.type}, {"message", dialog.message}};
  if (dialog.type == "prompt") shown["defaultPrompt"] = dialog.defaultPrompt;
  return shown;
}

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
    case Kind::dialogOpen:
    case Kind::dialogOpened: {
      const JavaScriptDialog dialog = failure.dialog.value_or(JavaScriptDialog{});
      throw HelperError::failed(filled(filled(kDialogOpen, "type", dialog.type), "message", dialog.message));
    }
    case Kind::crashed:
      throw HelperError::failed(filled(kCrashed, "tab", std::to_string(failure.tabId)));
    case Kind::noDialog:
      throw HelperError::failed(filled(kNoDialog, "tab", std::to_string(failure.tabId)));
    case Kind::refused:
      break;
  }
  throw HelperError::failed(kErrorPrefix + failure.detail);
}

}  // namespace mirvane
