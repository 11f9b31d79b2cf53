#pragma once
// Reading large JSON texts that come from outside the protocol (browser messages and page
// answers, tens of kilobytes each): a vectorised parser, then one pass that builds the helper's
// Json in the same key order. Texts it cannot take go through the ordinary parser, so the answer
// is always what Json::parse would give.
#include <string_view>

#include "base/Json.h"

namespace mirvane {

// The parsed value, or a discarded Json when the text is not JSON. A string escape of an unpaired
// UTF-16 surrogate (which browsers write for JavaScript strings that hold one) reads as U+FFFD.
Json readJson(std::string_view text);

}  // namespace mirvane
