#include "base/Cancellation.h"

#include <utility>

namespace mirvane {
namespace {

thread_local Cancellation* currentWork = nullptr;

}  // namespace

Cancellation::Cancellation(Progress progress) : progress_(std::move(progress)), outer_(currentWork) {
  currentWork = this;
}

Cancellation::~Cancellation() { currentWork = outer_; }

const Cancellation* Cancellation::current() { return currentWork; }

void checkpoint(int64_t done, int64_t total) {
  Cancellation* work = currentWork;
  if (!work) return;
  if (work->cancelled_) throw WorkCancelled();
  work->report(done, total);
}

}  // namespace mirvane
