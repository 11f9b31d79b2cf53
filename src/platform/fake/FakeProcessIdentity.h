#pragma once
// A scripted process identity: pids, paths, bundles by folder, and signing-tool reports.
#include <map>
#include <vector>

#include "platform/ProcessIdentity.h"

namespace mirvane::fake {

class FakeProcessIdentity final : public ProcessIdentity {
 public:
  int32_t ownPid() override { return own; }
  std::optional<int32_t> responsibleProcess(int32_t) override { return responsible; }
  std::optional<std::string> executablePath(int32_t pid, size_t maxBytes) override {
    auto it = paths.find(pid);
    if (it == paths.end() || it->second.size() > maxBytes) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> bundleIdentifier(const std::string& bundlePath) override {
    bundlesOpened.push_back(bundlePath);
    auto it = bundles.find(bundlePath);
    if (it == bundles.end()) return std::nullopt;
    return it->second;
  }
  std::optional<SignatureDescription> describeCodeSignature(const std::string& path) override {
    signingToolRuns.push_back(path);
    return signature;
  }

  int32_t own = 4242;
  std::optional<int32_t> responsible;        // nothing: the system has no responsible-process lookup
  std::map<int32_t, std::string> paths;      // executable of each pid
  std::map<std::string, std::string> bundles;  // bundle folder -> identifier
  std::optional<SignatureDescription> signature;  // nothing: the tool cannot be started
  std::vector<std::string> bundlesOpened;
  std::vector<std::string> signingToolRuns;
};

}  // namespace mirvane::fake
