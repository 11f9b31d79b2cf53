#include "base/Cancellation.h"

#include <utility>

namespace mirvane {
namespace {

thread_local Cancellation* current = nullptr;

}  // namespace

Cancellation::Cancellation(Progress progress) : progress_(std::move(progress)), outer_(current) { current = this; }

Cancellation::~Cancellation() { current = outer_; }

void checkpoint(int64_t done, int64_t total) {
  Cancellation* work = current;
  if (!work) return;
  if (work->cancelled_) throw WorkCancelled();
  if (work->progress_ && (done > 0 || total > 0)) work->progress_(done, total);
}

}  // namespace mirvane
