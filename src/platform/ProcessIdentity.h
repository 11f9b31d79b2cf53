#pragma once
// Who this process is, as the system's privacy checks see it: its responsible process, that
// process's executable, the application bundle around it and its code signature.
#include <cstdint>
#include <optional>
#include <string>

namespace mirvane {

struct SignatureDescription {
  std::string text;  // what the signing tool wrote to its standard error, raw bytes
  int exitStatus = 0;
};

class ProcessIdentity {
 public:
  virtual ~ProcessIdentity() = default;
  virtual int32_t ownPid() = 0;
  // The system's answer to "which process is responsible for `pid`", as it gave it (it may be
  // 0 or negative); nothing when the system has no such lookup.
  virtual std::optional<int32_t> responsibleProcess(int32_t pid) = 0;
  // The executable of `pid` as raw bytes, at most `maxBytes` long; nothing when it cannot be read.
  virtual std::optional<std::string> executablePath(int32_t pid, size_t maxBytes) = 0;
  // The identifier of the application bundle at `bundlePath`; nothing when it cannot be opened
  // or has none.
  virtual std::optional<std::string> bundleIdentifier(const std::string& bundlePath) = 0;
  // Runs the system's code-signing tool in its verbose display mode on `path` and collects its
  // report; nothing when the tool cannot be started.
  virtual std::optional<SignatureDescription> describeCodeSignature(const std::string& path) = 0;
};

}  // namespace mirvane
