#pragma once
// The request id as the caller wrote it. A parsed id would come back changed: an integer beyond
// 64 bits as a rounded double, 1e400 as no number at all. Its text is echoed instead.
#include <optional>
#include <string>
#include <string_view>

namespace mirvane {

// The text of the value of the top-level member "id" of `request`, a JSON object text that has
// already parsed (the last one when the name repeats, as the parser keeps); nothing without one.
std::optional<std::string_view> requestIdText(std::string_view request);

// A number no double holds (1e400) makes the parser refuse the whole text. `request` with each
// such number written as 0, and whether one stood outside the id; nothing when there is none.
// `request` must be JSON in all but those numbers.
struct TamedNumbers {
  std::string text;
  bool outsideId = false;
};
std::optional<TamedNumbers> tameHugeNumbers(std::string_view request);

}  // namespace mirvane
