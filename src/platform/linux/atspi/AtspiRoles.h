#pragma once
// AT-SPI roles as the AX role names the behaviour compares, and the kinds of role the backend
// treats alike (windows, check boxes, text fields).
#include <atspi/atspi.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/Accessibility.h"

namespace mirvane::linux_backend {

// The AX role name of an AT-SPI role: one table, AXUnknown for the rest, nothing for an invalid
// role (an unreadable one). A text element spanning several lines is a text area.
std::optional<std::string> axRoleName(AtspiRole role, bool multiLine);

// Frames, windows and dialogs: what a hit's top window and an application's windows are.
bool isWindowRole(AtspiRole role);
// A menu or a popup menu (not its items).
bool isMenuRole(AtspiRole role);
// Elements whose value is their checked state (1 or 0).
bool isCheckableRole(AtspiRole role);
// Elements whose value is their text.
bool isTextRole(AtspiRole role);

// The reads an element's value is made of, however they reach the application; each is made
// only when the rule needs it.
struct ValueReads {
  std::function<std::optional<bool>()> checked;  // nothing when the element is gone
  std::function<bool()> holdsEditableText;
  std::function<std::optional<std::string>()> text;
  std::function<std::optional<double>()> number;  // nothing without a value
};
// An element's value by its role: the checked state of a check box (1 or 0), the text of a field
// (or of a combo box, else its number), the number of anything else that has one.
AxValue valueByRole(AtspiRole role, const ValueReads& reads);

}  // namespace mirvane::linux_backend
