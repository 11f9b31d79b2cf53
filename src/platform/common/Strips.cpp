#include "platform/common/Strips.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace mirvane {
namespace {
// Below this much work a strip costs more to start on a thread of its own than it saves.
constexpr size_t kMinStripBytes = size_t{512} << 10;
constexpr size_t kMaxStrips = 4;
}  // namespace

size_t stripCount(size_t bytes, size_t rows) {
  const size_t cores = std::max<size_t>(1, std::min<size_t>(kMaxStrips, std::thread::hardware_concurrency()));
  return std::clamp<size_t>(bytes / kMinStripBytes, 1, std::max<size_t>(1, std::min(cores, rows)));
}

void runStrips(size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  std::vector<std::thread> threads;
  std::vector<size_t> leftOver;
  for (size_t i = 0; i + 1 < count; ++i) {
    try {
      threads.emplace_back(work, i);
    } catch (const std::system_error&) {
      leftOver.push_back(i);
    }
  }
  work(count - 1);
  for (size_t i : leftOver) work(i);
  for (auto& thread : threads) thread.join();
}

}  // namespace mirvane
