// gtest first: the X headers below define None, a name gtest uses.
#include <gtest/gtest.h>

#include "platform/linux/atspi/AtspiAppSpace.h"

namespace mirvane::linux_backend {
namespace {

// Placements measured on an X desktop (the X window's box and the extents the toolkit reported
// for its frame), and the space each speaks.
TEST(AtspiAppSpaceTest, AWindowsSpaceIsFoundFromItsFrame) {
  struct Case {
    const char* name;
    AtspiRect client, reported;
    AppSpace expected;
  };
  const Case cases[] = {
      {"GTK 4, relative to its toplevel", {301, 60, 420, 560}, {0, 0, 420, 560}, {1, 301, 60, true}},
      {"GTK 4 at scale 2", {3001, 60, 840, 1120}, {0, 0, 420, 560}, {2, 3001, 60, true}},
      // GNOME Calculator draws its title bar and a border of 5 pixels for resizing around it.
      {"GTK 4 with a border", {777, 304, 365, 508}, {0, 0, 355, 498}, {1, 782, 309, true}},
      {"GTK 4 with a border at scale 2", {777, 304, 730, 1016}, {0, 0, 355, 498}, {2, 787, 314, true}},
      // GTK 3 reports its frame with the window manager's title bar and border.
      {"GTK 3 at scale 2", {201, 100, 840, 1120}, {100, 40, 421, 573}, {2, 0, 0}},
      {"GTK 3 at scale 1", {41, 60, 420, 560}, {40, 40, 422, 582}, {1, 0, 0}},
      {"Qt 5 at scale 2", {2001, 100, 840, 1320}, {1001, 50, 420, 660}, {2, 0, 0}},
      {"Qt at scale 1.5", {600, 90, 630, 990}, {400, 60, 420, 660}, {1.5, 0, 0}},
      {"Qt 6 at scale 1", {2001, 60, 420, 660}, {2001, 60, 420, 660}, {1, 0, 0}},
      {"a window in the root's corner", {0, 0, 420, 560}, {0, 0, 420, 560}, {1, 0, 0}},
      // A maximized GTK 3 window: its frame, title bar included, has its corner at 0,0.
      {"GTK 3 maximized", {0, 20, 1920, 1040}, {0, 0, 1920, 1060}, {1, 0, 0}},
      {"a frame without a size", {300, 60, 420, 560}, {0, 0, 0, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSpace space = spaceOfPlacement({c.client, c.reported});
    EXPECT_DOUBLE_EQ(space.scale, c.expected.scale);
    EXPECT_DOUBLE_EQ(space.originX, c.expected.originX);
    EXPECT_DOUBLE_EQ(space.originY, c.expected.originY);
    EXPECT_EQ(space.windowRelative, c.expected.windowRelative);
  }
}

// GTK 4 reports a popover at its menu button's corner in the window, while the popover is a popup
// window of its own (measured on GNOME Calculator's mode menu): an item's box goes through the
// popup's place, at the window's scale.
TEST(AtspiAppSpaceTest, APopoversContentIsPlacedByItsPopupWindow) {
  struct Case {
    const char* name;
    AppSpace window;
    AtspiRect popup;
    int rootX, rootY;  // where the item at (147, 78) in the application's space lies
  } cases[] = {
      {"at scale 1", {1, 782, 309, true}, {788, 328, 277, 232}, 830, 400},
      {"at scale 2", {2, 1564, 618, true}, {1576, 656, 554, 464}, 1660, 800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSpace space = spaceOfPopover(c.window, {c.popup, {105, 6, 277, 232}});
    EXPECT_DOUBLE_EQ(space.scale, c.window.scale);
    EXPECT_DOUBLE_EQ(space.originX + 147 * space.scale, c.rootX);
    EXPECT_DOUBLE_EQ(space.originY + 78 * space.scale, c.rootY);
  }
}

}  // namespace
}  // namespace mirvane::linux_backend
