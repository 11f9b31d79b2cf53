#include "services/PermissionService.h"

#include <atomic>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PlatformFault.h"
#include "rpc/HelperError.h"
#include "services/PlatformFaults.h"
#include "base/Text.h"

namespace mirvane {
namespace {

// Messages and constants of the permission service, in one place.
constexpr char kChromeBundleId[] = "com.google.Chrome";
constexpr int kConsentGranted = 0;
constexpr int kConsentDenied = -1743;
constexpr int kConsentWouldAsk = -1744;
constexpr int kConsentTimedOut = -1712;  // the application did not answer in time: no decision
constexpr char kAllGranted[] = "All required permissions granted.";
constexpr char kMissingPrefix[] = "Missing: ";
constexpr char kNameAccessibility[] = "Accessibility";
constexpr char kNameScreenRecording[] = "Screen Recording";
constexpr char kNameAutomation[] = "Automation (Google Chrome)";
constexpr char kNoBundleId[] = "(no bundle id)";
constexpr char kAutomationNotYet[] = "Automation permission for Google Chrome is not granted yet.";
constexpr char kAutomationDenied[] = "Automation permission for Google Chrome was denied.";
constexpr char kAutomationUnverified[] = "Unable to verify Automation permission for Google Chrome.";
constexpr int64_t kShareableContentWaitMs = 2000;
constexpr int64_t kShareableContentPollMs = 10;  // how often the wait looks for the completion
constexpr size_t kPathBufferBytes = 4096;
constexpr int kBundleFoldersExamined = 8;
constexpr char kBundleExtension[] = "app";
constexpr char kAuthorityPrefix[] = "Authority=";
constexpr const char* kSupported[] = {"Mouse", "Keyboard", "Clipboard", "ScreenCapture", "WindowManagement",
                                      "Accessibility", "Ocr", "AppLaunch", "BrowserCdp", "ScreenRecording",
                                      "HoverSweep"};
constexpr const char* kUnsupported[] = {"NativeDialogs", "DesktopIcons", "OpenCvDetectors"};

const char* automationState(int code) {
  switch (code) {
    case kConsentGranted: return "granted";
    case kConsentDenied: return "denied";
    case kConsentWouldAsk: return "notDetermined";
    default: return "unknown";
  }
}

// The folder holding `path`, as path-component removal does it: "/a/b" -> "/a", "/a" -> "/", "a" -> "".
std::string parentFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string pathExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  return dot == std::string::npos ? "" : last.substr(dot + 1);
}

}  // namespace

PermissionService::PermissionService(Platform platform) : platform_(platform) {}

Json PermissionService::status() {
  // A desktop that does not answer grants nothing now; the status says so instead of failing.
  bool trusted = false, screen = false;
  try {
    trusted = platform_.accessibility.isProcessTrusted();
  } catch (const PlatformFault& fault) {
    // A bus that restarted is joined by a helper process started now, which answers instead.
    if (fault.kind() == PlatformFault::Kind::accessibilityBusRestarted) throw;
  }
  try {
    screen = platform_.permissions.screenCaptureAllowed();
  } catch (const PlatformFault&) {
  }
  int code = platform_.permissions.automationConsent(kChromeBundleId, false);
  bool automation = code == kConsentGranted;
  bool ready = trusted && screen && automation;
  ResponsibleIdentity identity = responsibleIdentity();
  return Json{{"accessibilityTrusted", trusted},
              {"screenRecordingGranted", screen},
              {"inputMonitoringGranted", true},
              {"automationChrome", automationState(code)},
              {"automationChromeGranted", automation},
              {"ready", ready},
              {"message", statusMessage(platformAdvice(), trusted, screen, automation, identity)},
              {"responsiblePid", identity.pid},
              {"responsiblePath", identity.path},
              {"responsibleBundleId", identity.bundleId},
              {"signingIdentity", identity.signing}};
}

std::string PermissionService::statusMessage(const PermissionAdvice& advice, bool trusted, bool screen,
                                             bool automation, const ResponsibleIdentity& identity) {
  std::string message;
  if (trusted && screen && automation) {
    message = kAllGranted;
  } else {
    std::vector<std::pair<const char*, const PermissionAdvice::Grant*>> missing;
    if (!trusted) missing.emplace_back(kNameAccessibility, &advice.accessibility);
    if (!screen) missing.emplace_back(kNameScreenRecording, &advice.screenRecording);
    if (!automation) missing.emplace_back(kNameAutomation, &advice.automationChrome);
    message = kMissingPrefix;
    for (size_t i = 0; i < missing.size(); ++i) message += std::string(i ? ", " : "") + missing[i].first;
    for (const auto& entry : missing) message += entry.second->inStatus;
    message += advice.missingTail;
  }
  const std::pair<const char*, std::string> fields[] = {
      {"{path}", identity.path},
      {"{pid}", std::to_string(identity.pid)},
      {"{bundle}", identity.bundleId.empty() ? kNoBundleId : identity.bundleId},
      {"{signing}", identity.signing}};
  std::string closing = advice.checkedProcess;
  for (const auto& [field, value] : fields) {
    size_t at = closing.find(field);
    if (at != std::string::npos) closing.replace(at, std::string_view(field).size(), value);
  }
  return message + closing;
}

Json PermissionService::request() {
  platform_.accessibility.promptForTrust();
  platform_.permissions.requestScreenCaptureAccess();
  // The completion may come late, or never; the flag outlives this call for it.
  auto completed = std::make_shared<std::atomic<bool>>(false);
  platform_.permissions.requestShareableContent([completed] { completed->store(true); });
  int64_t deadline = platform_.clock.nowMicros() + kShareableContentWaitMs * 1000;
  while (!completed->load() && platform_.clock.nowMicros() < deadline) platform_.clock.sleepMillis(kShareableContentPollMs);
  platform_.permissions.automationConsent(kChromeBundleId, true);
  return status();
}

void PermissionService::requireChromeAutomation() {
  int code = platform_.permissions.automationConsent(kChromeBundleId, false);
  if (code == kConsentGranted) return;
  if (code == kConsentTimedOut) throw errorFor(PlatformFault::Kind::browserNotAnswering);
  const char* message = code == kConsentWouldAsk ? kAutomationNotYet
                        : code == kConsentDenied ? kAutomationDenied
                                                 : kAutomationUnverified;
  throw HelperError::needsPermission(permission::kAutomationGoogleChrome, message);
}

Json PermissionService::capabilities(Json status) {
  return Json{{"supported", kSupported}, {"unsupported", kUnsupported}, {"permissions", std::move(status)}};
}

int32_t PermissionService::responsiblePid() {
  int32_t own = platform_.processIdentity.ownPid();
  std::optional<int32_t> responsible = platform_.processIdentity.responsibleProcess(own);
  return responsible && *responsible > 0 ? *responsible : own;
}

ResponsibleIdentity PermissionService::responsibleIdentity() {
  ResponsibleIdentity identity;
  identity.pid = responsiblePid();
  auto raw = platform_.processIdentity.executablePath(identity.pid, kPathBufferBytes);
  if (raw) identity.path = text::replaceInvalidUtf8(raw->substr(0, raw->find('\0')));
  identity.bundleId = bundleIdentifier(identity.path).value_or("");
  identity.signing = codeSigningIdentity(identity.path);
  return identity;
}

std::optional<std::string> PermissionService::bundleIdentifier(const std::string& executablePath) {
  if (executablePath.empty()) return std::nullopt;
  std::string folder = parentFolder(executablePath);
  for (int i = 0; i < kBundleFoldersExamined; ++i) {
    if (pathExtension(folder) == kBundleExtension) return platform_.processIdentity.bundleIdentifier(folder);
    std::string parent = parentFolder(folder);
    if (parent == folder) return std::nullopt;
    folder = std::move(parent);
  }
  return std::nullopt;
}

std::string PermissionService::codeSigningIdentity(const std::string& path) {
  if (path.empty()) return "unknown";
  auto report = platform_.processIdentity.describeCodeSignature(path);
  if (!report) return "unknown";
  return signingFromReport(text::isValidUtf8(report->text) ? report->text : "", report->exitStatus);
}

std::string PermissionService::signingFromReport(const std::string& report, int exitStatus) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kAuthorityPrefix, 0) == 0) return line.substr(sizeof kAuthorityPrefix - 1);
  }
  if (report.find("Signature=adhoc") != std::string::npos || report.find("flags=0x2(adhoc)") != std::string::npos)
    return "ad-hoc";
  if (report.find("code object is not signed") != std::string::npos) return "unsigned";
  return exitStatus == 0 ? "ad-hoc" : "unsigned";
}

}  // namespace mirvane
