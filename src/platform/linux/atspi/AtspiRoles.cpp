#include "platform/linux/atspi/AtspiRoles.h"

#include <unordered_map>

namespace mirvane::linux_backend {
namespace {

// AT-SPI roles as the AX role names the behaviour compares; one table, the rest is AXUnknown.
const std::unordered_map<int, const char*>& roleNames() {
  static const std::unordered_map<int, const char*> table = {
      {ATSPI_ROLE_APPLICATION, "AXApplication"},
      {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
      {ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox"},
      {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
      {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
      {ATSPI_ROLE_PAGE_TAB, "AXRadioButton"},
      {ATSPI_ROLE_ENTRY, "AXTextField"},
      {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField"},
      {ATSPI_ROLE_TEXT, "AXTextField"},  // AXTextArea when it spans several lines
      {ATSPI_ROLE_TERMINAL, "AXTextArea"},
      {ATSPI_ROLE_COMBO_BOX, "AXComboBox"},
      {ATSPI_ROLE_FRAME, "AXWindow"},
      {ATSPI_ROLE_WINDOW, "AXWindow"},
      {ATSPI_ROLE_DIALOG, "AXDialog"},
      {ATSPI_ROLE_ALERT, "AXDialog"},
      {ATSPI_ROLE_FILE_CHOOSER, "AXDialog"},
      {ATSPI_ROLE_COLOR_CHOOSER, "AXDialog"},
      {ATSPI_ROLE_FONT_CHOOSER, "AXDialog"},
      {ATSPI_ROLE_LABEL, "AXStaticText"},
      {ATSPI_ROLE_STATIC, "AXStaticText"},
      {ATSPI_ROLE_CAPTION, "AXStaticText"},
      {ATSPI_ROLE_PARAGRAPH, "AXStaticText"},
      {ATSPI_ROLE_HEADING, "AXHeading"},
      {ATSPI_ROLE_PANEL, "AXGroup"},
      {ATSPI_ROLE_FILLER, "AXGroup"},
      {ATSPI_ROLE_SECTION, "AXGroup"},
      {ATSPI_ROLE_FORM, "AXGroup"},
      {ATSPI_ROLE_GROUPING, "AXGroup"},
      {ATSPI_ROLE_STATUS_BAR, "AXGroup"},
      {ATSPI_ROLE_INTERNAL_FRAME, "AXGroup"},
      {ATSPI_ROLE_LAYERED_PANE, "AXGroup"},
      {ATSPI_ROLE_ROOT_PANE, "AXGroup"},
      {ATSPI_ROLE_GLASS_PANE, "AXGroup"},
      {ATSPI_ROLE_OPTION_PANE, "AXGroup"},
      {ATSPI_ROLE_VIEWPORT, "AXGroup"},
      {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
      {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
      {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
      {ATSPI_ROLE_SEPARATOR, "AXSplitter"},
      {ATSPI_ROLE_SLIDER, "AXSlider"},
      {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor"},
      {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator"},
      {ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator"},
      {ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
      {ATSPI_ROLE_MENU, "AXMenu"},
      {ATSPI_ROLE_POPUP_MENU, "AXMenu"},
      {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem"},
      {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
      {ATSPI_ROLE_TOOL_TIP, "AXHelpTag"},
      {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
      {ATSPI_ROLE_LIST, "AXList"},
      {ATSPI_ROLE_LIST_BOX, "AXList"},
      {ATSPI_ROLE_LIST_ITEM, "AXCell"},
      {ATSPI_ROLE_TABLE, "AXTable"},
      {ATSPI_ROLE_TREE, "AXOutline"},
      {ATSPI_ROLE_TREE_TABLE, "AXOutline"},
      {ATSPI_ROLE_TREE_ITEM, "AXRow"},
      {ATSPI_ROLE_TABLE_ROW, "AXRow"},
      {ATSPI_ROLE_TABLE_CELL, "AXCell"},
      {ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXCell"},
      {ATSPI_ROLE_TABLE_ROW_HEADER, "AXCell"},
      {ATSPI_ROLE_COLUMN_HEADER, "AXCell"},
      {ATSPI_ROLE_ROW_HEADER, "AXCell"},
      {ATSPI_ROLE_IMAGE, "AXImage"},
      {ATSPI_ROLE_ICON, "AXImage"},
      {ATSPI_ROLE_CANVAS, "AXImage"},
      {ATSPI_ROLE_DRAWING_AREA, "AXImage"},
      {ATSPI_ROLE_LINK, "AXLink"},
      {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
      {ATSPI_ROLE_DOCUMENT_FRAME, "AXWebArea"},
      {ATSPI_ROLE_DOCUMENT_TEXT, "AXTextArea"},
      {ATSPI_ROLE_CALENDAR, "AXGroup"},
  };
  return table;
}

}  // namespace

std::optional<std::string> axRoleName(AtspiRole role, bool multiLine) {
  if (role == ATSPI_ROLE_INVALID) return std::nullopt;
  if (role == ATSPI_ROLE_TEXT && multiLine) return std::string("AXTextArea");
  auto it = roleNames().find(role);
  return std::string(it == roleNames().end() ? "AXUnknown" : it->second);
}

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
         role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

bool isMenuRole(AtspiRole role) { return role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU; }

bool isCheckableRole(AtspiRole role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON ||
         role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

bool isTextRole(AtspiRole role) {
  return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
         role == ATSPI_ROLE_TERMINAL || role == ATSPI_ROLE_DOCUMENT_TEXT;
}

AxValue valueByRole(AtspiRole role, const ValueReads& reads) {
  if (role == ATSPI_ROLE_INVALID) return {};
  if (isCheckableRole(role)) {
    auto checked = reads.checked();
    if (!checked) return {};
    return AxNumber{*checked ? 1.0 : 0.0, true};
  }
  if (reads.holdsEditableText() || role == ATSPI_ROLE_COMBO_BOX) {
    if (auto text = reads.text()) return *text;
    if (role != ATSPI_ROLE_COMBO_BOX) return {};
  }
  auto number = reads.number();
  if (!number) return {};
  return AxNumber{*number, *number == static_cast<double>(static_cast<long long>(*number))};
}

}  // namespace mirvane::linux_backend
