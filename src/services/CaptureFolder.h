#pragma once
// The folder "mirvane" in the user's temporary directory, where captures and movies go when the
// caller names no path.
#include <string>

namespace mirvane {

// The folder's path, created (with its parents) when missing; a failure to create it is ignored,
// so that the write that follows reports it.
std::string captureFolder();
// Creates the parent directory of `path` with its parents; failures are ignored likewise.
void createParentDirectory(const std::string& path);

}  // namespace mirvane
