#pragma once
// Standard Base64 (RFC 4648 alphabet, padded, no line breaks).
#include <cstdint>
#include <string>
#include <vector>

namespace mirvane {

std::string base64Encode(const std::vector<uint8_t>& bytes);

}  // namespace mirvane
