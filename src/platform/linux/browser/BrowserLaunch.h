#pragma once
// Starting programs that may be browsers the helper is to drive. A browser whose command line
// asks for the debugging pipe is started with the pipe on its descriptors 3 and 4 and a keeper
// that holds the other end and lends it to this user's helpers through a Unix socket in a folder
// only this user can open (`mirvane-devtools-<uid>` under the runtime folder), named after the
// browser's process id: any helper of the user finds it from the browser's process.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/common/ChildProcess.h"

namespace mirvane::linux_backend {

struct StartedProgram {
  std::optional<RunningChild> child;
  std::optional<std::string> problem;  // why it was not started, for the user
};

StartedProgram startProgram(const std::vector<std::string>& argv, SpawnOptions options);

// The keeper's socket of a browser started with its debugging pipe, if this user may know it.
std::optional<std::string> keeperSocketOf(pid_t browserPid);

}  // namespace mirvane::linux_backend
