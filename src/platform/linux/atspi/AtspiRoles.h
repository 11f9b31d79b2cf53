#pragma once
// AT-SPI roles as the AX role names the behaviour compares, and the kinds of role the backend
// treats alike (windows, check boxes, text fields).
#include <atspi/atspi.h>

#include <optional>
#include <string>

namespace mirvane::linux_backend {

// The AX role name of an AT-SPI role: one table, AXUnknown for the rest, nothing for an invalid
// role (an unreadable one). A text element spanning several lines is a text area.
std::optional<std::string> axRoleName(AtspiRole role, bool multiLine);

// Frames, windows and dialogs: what a hit's top window and an application's windows are.
bool isWindowRole(AtspiRole role);
// Elements whose value is their checked state (1 or 0).
bool isCheckableRole(AtspiRole role);
// Elements whose value is their text.
bool isTextRole(AtspiRole role);

}  // namespace mirvane::linux_backend
