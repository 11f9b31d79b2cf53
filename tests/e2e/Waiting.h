#pragma once
// Waiting for what a desktop does in its own time, and reading the logs its clients write.
#include <chrono>
#include <functional>
#include <string>

namespace mirvane::e2e {

// The whole content of a file, "" when it cannot be read (fixtures log what they saw to files).
std::string readFile(const std::string& path);

// Polls `condition` until it holds or `bound` passes; true when it came true. Bounds are generous
// because the machine may be loaded; a condition that holds ends the wait at once.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace mirvane::e2e
