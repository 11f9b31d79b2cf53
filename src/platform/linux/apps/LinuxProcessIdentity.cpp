#include "platform/linux/apps/LinuxProcessIdentity.h"

#include <unistd.h>

#include <vector>

#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {

int32_t LinuxProcessIdentity::ownPid() { return static_cast<int32_t>(getpid()); }

std::optional<std::string> LinuxProcessIdentity::executablePath(int32_t pid, size_t maxBytes) {
  if (pid <= 0 || maxBytes == 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::vector<char> buffer(maxBytes);
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  // A path that fills the buffer may have been cut short: treat it as unreadable.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  return withoutDeletedMark(std::string(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace mirvane::linux_backend
