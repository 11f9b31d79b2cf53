#pragma once
// Work over the rows of a large image split into strips done side by side, one per core: a
// screen's worth of pixel copying, filtering and compressing is most of a capture's time, and
// the machine's other cores sit idle meanwhile. Small jobs stay on the calling thread.
#include <cstddef>
#include <functional>

namespace mirvane {

// How many strips `bytes` of work over `rows` rows is split into: one per core (at most four),
// none smaller than a thread is worth, and never more than there are rows.
size_t stripCount(size_t bytes, size_t rows);

// The first row of strip `index` of `count` over `rows` rows (the row after the last strip for
// index == count). Strips differ by one row at most, and none is empty when count <= rows.
inline size_t stripStart(size_t index, size_t count, size_t rows) { return index * rows / count; }

// Runs work(index) for every strip index below `count` and returns once all are done: the last
// strip on the calling thread, the others on threads of their own (or here, after it, when the
// system gives no thread).
void runStrips(size_t count, const std::function<void(size_t)>& work);

}  // namespace mirvane
