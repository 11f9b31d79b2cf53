#pragma once
// Which processes are clients of an X display, as the server itself knows them (X-Resource
// extension): a process's environment cannot tell, since programs such as Chromium write their
// process title over it.
#include <sys/types.h>

#include <set>
#include <string>

namespace mirvane::linux_backend {

// The pids of the local clients connected to `display` now; empty when it cannot be reached.
std::set<pid_t> localClientPids(const std::string& display);

}  // namespace mirvane::linux_backend
