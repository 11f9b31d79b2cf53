#pragma once
// The one JSON type of the helper. Insertion order keeps results readable; integers and
// floating-point numbers stay distinct as the parser made them.
#include <nlohmann/json.hpp>

namespace mirvane {
using Json = nlohmann::ordered_json;
}  // namespace mirvane
