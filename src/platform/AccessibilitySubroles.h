#pragma once
// The subrole attribute of accessibility elements and the subroles the behaviour tells apart, in
// the vocabulary of the AX element calls (read with Accessibility::copyAttributeValue).
#include <string_view>

namespace mirvane::ax {

inline constexpr std::string_view kSubrole = "AXSubrole";
// A text field that hides what it holds (a password field).
inline constexpr std::string_view kSecureTextFieldSubrole = "AXSecureTextField";

}  // namespace mirvane::ax
