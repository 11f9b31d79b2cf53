#include "rpc/HelperError.h"

#include <utility>

namespace mirvane {

HelperError::HelperError(Kind kind, std::string message, std::string permission, std::string howToFix)
    : kind_(kind), message_(std::move(message)), permission_(std::move(permission)), howToFix_(std::move(howToFix)) {}

HelperError HelperError::methodNotFound(const std::string& method) {
  return HelperError(Kind::methodNotFound, "Method not found: " + method);
}
HelperError HelperError::invalidParams(std::string message) { return HelperError(Kind::invalidParams, std::move(message)); }
HelperError HelperError::permissionDenied(std::string message) {
  return HelperError(Kind::permissionDenied, std::move(message), permission::kUnknownId,
                     platformAdvice().unknownHowToFix);
}
HelperError HelperError::needsPermission(std::string permission, std::string message, std::string howToFix) {
  return HelperError(Kind::needsPermission, std::move(message), std::move(permission), std::move(howToFix));
}
HelperError HelperError::needsPermission(const PermissionKind& kind, std::string message) {
  return needsPermission(kind.id, std::move(message), kind.howToFix());
}
HelperError HelperError::notFound(std::string message) { return HelperError(Kind::notFound, std::move(message)); }
HelperError HelperError::failed(std::string message) { return HelperError(Kind::failed, std::move(message)); }
HelperError HelperError::cannotRun(std::string message) { return HelperError(Kind::cannotRun, std::move(message)); }
HelperError HelperError::failedInThisProcess(std::string message) {
  HelperError error(Kind::failed, std::move(message));
  error.freshProcessAnswers_ = true;
  return error;
}

int HelperError::code() const {
  switch (kind_) {
    case Kind::methodNotFound: return -32601;
    case Kind::invalidParams: return -32602;
    case Kind::permissionDenied:
    case Kind::needsPermission: return 1001;
    case Kind::notFound: return 1002;
    case Kind::failed: return 1003;
    case Kind::cannotRun: return -32000;
  }
  return -32000;
}

std::optional<Json> HelperError::data() const {
  if (kind_ != Kind::permissionDenied && kind_ != Kind::needsPermission) return std::nullopt;
  Json data = Json::object();
  data["needsPermission"] = true;
  data["stop"] = true;
  data["permission"] = permission_;
  data["message"] = message_;
  data["howToFix"] = howToFix_;
  return data;
}

}  // namespace mirvane
