#pragma once
// The privacy permissions the helper depends on: their status, the prompts, the Chrome automation
// guard, and the identity of the process whose permissions the system checks. No state: every
// call asks the system afresh.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"
#include "rpc/PermissionAdvice.h"

namespace mirvane {

struct ResponsibleIdentity {
  int32_t pid = 0;
  std::string path;      // "" when unknown
  std::string bundleId;  // "" when the executable is in no application bundle
  std::string signing;   // an authority name, "ad-hoc", "unsigned" or "unknown"
};

class PermissionService {
 public:
  explicit PermissionService(Platform platform);

  // "permissions.status": the eleven-member status object. Never fails.
  Json status();
  // "permissions.request": shows the system prompts, then answers status(). Never fails.
  Json request();
  // Raises needsPermission (Automation.GoogleChrome) unless Chrome may be automated. Never prompts.
  void requireChromeAutomation();
  // The status object's "message" in the words of `advice`.
  static std::string statusMessage(const PermissionAdvice& advice, bool trusted, bool screen, bool automation,
                                   const ResponsibleIdentity& identity);
  // "capabilities.get": the fixed capability lists around a status object.
  static Json capabilities(Json status);

  int32_t responsiblePid();
  ResponsibleIdentity responsibleIdentity();
  // The identifier of the innermost application bundle holding the executable, within 8 folders.
  std::optional<std::string> bundleIdentifier(const std::string& executablePath);
  std::string codeSigningIdentity(const std::string& path);
  // The signing identity a signing-tool report names.
  static std::string signingFromReport(const std::string& report, int exitStatus);

 private:
  Platform platform_;
};

}  // namespace mirvane
