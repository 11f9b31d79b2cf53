#pragma once
// This process's identity on Linux: it is its own responsible process (no other process vouches
// for it), its executable comes from /proc, and there are neither application bundles nor a
// code-signing tool, so the bundle is absent and the signature reads "unknown".
#include "platform/ProcessIdentity.h"

namespace mirvane::linux_backend {

class LinuxProcessIdentity final : public ProcessIdentity {
 public:
  int32_t ownPid() override;
  std::optional<int32_t> responsibleProcess(int32_t) override { return std::nullopt; }
  std::optional<std::string> executablePath(int32_t pid, size_t maxBytes) override;
  std::optional<std::string> bundleIdentifier(const std::string&) override { return std::nullopt; }
  std::optional<SignatureDescription> describeCodeSignature(const std::string&) override { return std::nullopt; }
};

}  // namespace mirvane::linux_backend
