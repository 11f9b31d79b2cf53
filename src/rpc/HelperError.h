#pragma once
// The one error type that the router, the parameter accessors and every service raise.
#include <exception>
#include <optional>
#include <string>

#include "base/Json.h"
#include "rpc/PermissionAdvice.h"

namespace mirvane {

// A privacy permission the helper may need: its wire identifier and the advice that tells the
// user how to grant it on this system.
struct PermissionKind {
  const char* id;
  PermissionAdvice::Grant PermissionAdvice::*grant;

  const char* howToFix() const { return (platformAdvice().*grant).howToFix; }
};

namespace permission {
inline constexpr PermissionKind kAccessibility{"Accessibility", &PermissionAdvice::accessibility};
inline constexpr PermissionKind kScreenRecording{"ScreenRecording", &PermissionAdvice::screenRecording};
inline constexpr PermissionKind kAutomationGoogleChrome{"Automation.GoogleChrome", &PermissionAdvice::automationChrome};
// The identifier of a refusal no permission accounts for.
inline constexpr char kUnknownId[] = "Unknown";
}  // namespace permission

class HelperError : public std::exception {
 public:
  enum class Kind { methodNotFound, invalidParams, permissionDenied, needsPermission, notFound, failed, cannotRun };

  static HelperError methodNotFound(const std::string& method);
  static HelperError invalidParams(std::string message);
  static HelperError permissionDenied(std::string message);
  static HelperError needsPermission(std::string permission, std::string message, std::string howToFix);
  static HelperError needsPermission(const PermissionKind& kind, std::string message);
  static HelperError notFound(std::string message);
  static HelperError failed(std::string message);
  // A tool or engine the request needs could not run at all (the grab tool did not start, the
  // recognizer lacks its library or language): the server-error code, with the tool's own words.
  static HelperError cannotRun(std::string message);
  // Failed because of what this process is joined to (an accessibility bus that has since
  // restarted), where a helper process started now would answer: see FreshProcessFallback.
  static HelperError failedInThisProcess(std::string message);

  Kind kind() const { return kind_; }
  int code() const;
  // The message written as the error envelope's "message".
  const std::string& errorDescription() const { return message_; }
  // The permission object for the two permission cases; nothing for the others.
  std::optional<Json> data() const;
  // For the permission cases: the permission identifier; empty otherwise.
  const std::string& permission() const { return permission_; }

  const char* what() const noexcept override { return message_.c_str(); }
  bool answeredByFreshProcess() const { return freshProcessAnswers_; }

 private:
  HelperError(Kind kind, std::string message, std::string permission = {}, std::string howToFix = {});

  Kind kind_;
  std::string message_;
  std::string permission_;
  std::string howToFix_;
  bool freshProcessAnswers_ = false;
};

}  // namespace mirvane
