#include "platform/linux/atspi/AtspiApplicationTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/atspi/AtspiHandles.h"

namespace mirvane::linux_backend {
namespace {

constexpr char kBus[] = ":1.42";
constexpr char kRegistry[] = "org.a11y.atspi.Registry";

struct ItemSpec {
  std::string path;
  std::string parent;  // "" for the application root, whose parent is the desktop on another bus
  int index = 0;
  int childCount = 0;
  AtspiRole role = ATSPI_ROLE_PANEL;
  std::string name;
  uint64_t states = 0;
};

void appendReference(DBusMessageIter* into, const std::string& bus, const std::string& path) {
  DBusMessageIter reference;
  const char* b = bus.c_str();
  const char* p = path.c_str();
  dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &reference);
  dbus_message_iter_append_basic(&reference, DBUS_TYPE_STRING, &b);
  dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &p);
  dbus_message_iter_close_container(into, &reference);
}

// A reply to GetItems as an application's cache sends it.
DBusMessagePtr itemsReply(const std::vector<ItemSpec>& items) {
  DBusMessagePtr reply(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  DBusMessageIter iter, list;
  dbus_message_iter_init_append(reply.get(), &iter);
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &list);
  for (const auto& node : items) {
    DBusMessageIter item, interfaces, states;
    dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &item);
    appendReference(&item, kBus, node.path);
    appendReference(&item, kBus, "/org/a11y/atspi/accessible/root");
    if (node.parent.empty()) appendReference(&item, kRegistry, "/org/a11y/atspi/accessible/root");
    else appendReference(&item, kBus, node.parent);
    dbus_int32_t index = node.index, count = node.childCount;
    dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &index);
    dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &count);
    dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "s", &interfaces);
    dbus_message_iter_close_container(&item, &interfaces);
    const char* name = node.name.c_str();
    const char* description = "";
    dbus_uint32_t role = node.role;
    dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &name);
    dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &role);
    dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &description);
    dbus_message_iter_open_container(&item, DBUS_TYPE_ARRAY, "u", &states);
    dbus_uint32_t words[2] = {static_cast<dbus_uint32_t>(node.states), static_cast<dbus_uint32_t>(node.states >> 32)};
    for (auto& w : words) dbus_message_iter_append_basic(&states, DBUS_TYPE_UINT32, &w);
    dbus_message_iter_close_container(&item, &states);
    dbus_message_iter_close_container(&list, &item);
  }
  dbus_message_iter_close_container(&iter, &list);
  return reply;
}

// A reply to GetChildren listing (bus, path) references.
DBusMessagePtr childrenReply(const std::vector<std::pair<std::string, std::string>>& references) {
  DBusMessagePtr reply(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  DBusMessageIter iter, list;
  dbus_message_iter_init_append(reply.get(), &iter);
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &list);
  for (const auto& [bus, path] : references) appendReference(&list, bus, path);
  dbus_message_iter_close_container(&iter, &list);
  return reply;
}

uint64_t state(AtspiStateType s) { return uint64_t{1} << s; }

std::vector<std::string> paths(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// An application with a frame holding a button, a box of three labels, and a long list of 70
// rows. Items come in no particular order, as applications send them.
std::vector<ItemSpec> sampleItems() {
  std::vector<ItemSpec> items = {
      {"/box/2", "/box", 2, 0, ATSPI_ROLE_LABEL, "Two"},
      {"/root", "", 0, 1, ATSPI_ROLE_APPLICATION, "app"},
      {"/frame", "/root", 0, 3, ATSPI_ROLE_FRAME, "Main", state(ATSPI_STATE_ACTIVE)},
      {"/button", "/frame", 0, 0, ATSPI_ROLE_PUSH_BUTTON, "Save", state(ATSPI_STATE_ENABLED) | state(ATSPI_STATE_FOCUSED)},
      {"/box", "/frame", 1, 3, ATSPI_ROLE_PANEL, ""},
      {"/box/0", "/box", 0, 0, ATSPI_ROLE_LABEL, "Zero"},
      {"/box/1", "/box", 1, 0, ATSPI_ROLE_LABEL, "One"},
      {"/list", "/frame", 2, 70, ATSPI_ROLE_LIST_BOX, ""},
  };
  for (int i = 0; i < 70; ++i) {
    items.push_back({"/list/" + std::to_string(i), "/list", i, 0, ATSPI_ROLE_LIST_ITEM, "Row " + std::to_string(i)});
  }
  return items;
}

std::shared_ptr<ApplicationTree> sampleTree() {
  auto reply = itemsReply(sampleItems());
  return ApplicationTree::fromItems(kBus, reply.get());
}

TEST(AtspiApplicationTreeTest, TakesItemsInTheirParentsOrder) {
  auto tree = sampleTree();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->busName(), kBus);
  ASSERT_TRUE(tree->children("/box"));
  EXPECT_EQ(*tree->children("/box"), paths({"/box/0", "/box/1", "/box/2"}));
  EXPECT_EQ(*tree->children("/frame"), paths({"/button", "/box", "/list"}));
  ASSERT_TRUE(tree->children("/button"));
  EXPECT_TRUE(tree->children("/button")->empty());

  const auto* button = tree->find("/button");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->name, "Save");
  EXPECT_EQ(button->role, ATSPI_ROLE_PUSH_BUTTON);
  EXPECT_EQ(button->parent, "/frame");
  EXPECT_TRUE(ApplicationTree::has(*button, ATSPI_STATE_FOCUSED));
  EXPECT_FALSE(ApplicationTree::has(*button, ATSPI_STATE_ACTIVE));
  // The application's own parent (the desktop) lives on the registry's bus, not in this tree.
  EXPECT_EQ(tree->find("/root")->parent, "");
  EXPECT_EQ(tree->find("/nowhere"), nullptr);
}

TEST(AtspiApplicationTreeTest, ListingsTheItemsCannotVouchForAreNotServed) {
  auto items = sampleItems();
  items[2].childCount = 4;  // the frame says four children, the cache lists three
  items[0].index = 3;       // the box's rows leave a gap at index 2
  auto reply = itemsReply(items);
  auto tree = ApplicationTree::fromItems(kBus, reply.get());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->children("/frame"), nullptr);
  EXPECT_EQ(tree->children("/box"), nullptr);
  EXPECT_EQ(tree->childrenCheck("/frame"), ApplicationTree::ChildrenCheck::list);
  EXPECT_EQ(tree->childrenCheck("/box"), ApplicationTree::ChildrenCheck::list);
}

TEST(AtspiApplicationTreeTest, RepliesOfAnotherFormGiveNoTree) {
  auto reply = childrenReply({{kBus, "/frame"}});
  EXPECT_EQ(ApplicationTree::fromItems(kBus, reply.get()), nullptr);
}

TEST(AtspiApplicationTreeTest, HowAWalkChecksChildren) {
  using Check = ApplicationTree::ChildrenCheck;
  auto tree = sampleTree();
  ASSERT_TRUE(tree);
  struct Case {
    const char* path;
    Check expected;
  };
  const Case before[] = {
      {"/button", Check::none},  // a childless kind holding none
      {"/box/0", Check::none},
      {"/box", Check::list},     // short listings are listed again
      {"/list", Check::count},   // long ones are counted
      {"/nowhere", Check::list},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tree->childrenCheck(c.path), c.expected);
  }
  // Reported changes send the walk back to the element itself.
  tree->childrenChanged("/list");
  tree->itemChanged("/button");
  EXPECT_EQ(tree->childrenCheck("/list"), Check::list);
  EXPECT_EQ(tree->childrenCheck("/button"), Check::list);
  EXPECT_EQ(tree->find("/button"), nullptr);  // stale until read again
}

TEST(AtspiApplicationTreeTest, CountedListingsHoldOnlyWhileTheCountAgrees) {
  auto tree = sampleTree();
  ASSERT_TRUE(tree);
  ASSERT_TRUE(tree->childrenCounted("/list", 70));
  EXPECT_EQ(tree->childrenCounted("/list", 70)->at(69), "/list/69");
  EXPECT_EQ(tree->childrenCounted("/list", 69), nullptr);
  tree->childrenChanged("/list");
  EXPECT_EQ(tree->childrenCounted("/list", 70), nullptr);
  // Listing the children again vouches for them anew.
  tree->listed("/list", *tree->children("/list"));
  EXPECT_EQ(tree->childrenCheck("/list"), ApplicationTree::ChildrenCheck::count);
  EXPECT_TRUE(tree->childrenCounted("/list", 70));
}

TEST(AtspiApplicationTreeTest, ListingsTeachTheTreeOrderAdditionsAndRemovals) {
  auto tree = sampleTree();
  ASSERT_TRUE(tree);
  tree->listed("/box", paths({"/box/2", "/box/0", "/box/new"}));
  EXPECT_EQ(*tree->children("/box"), paths({"/box/2", "/box/0", "/box/new"}));
  EXPECT_EQ(tree->find("/box/2")->index, 0);
  EXPECT_EQ(tree->find("/box/0")->index, 1);
  EXPECT_EQ(tree->find("/box/1"), nullptr);    // gone
  EXPECT_EQ(tree->find("/box/new"), nullptr);  // new: read at the next refresh, not guessed
  EXPECT_EQ(tree->find("/box")->childCount, 3);

  // A container that leaves takes its descendants with it.
  tree->listed("/frame", paths({"/button"}));
  EXPECT_EQ(*tree->children("/frame"), paths({"/button"}));
  for (const char* gone : {"/box", "/box/0", "/list", "/list/5"}) {
    SCOPED_TRACE(gone);
    EXPECT_EQ(tree->find(gone), nullptr);
  }
  EXPECT_EQ(tree->children("/list"), nullptr);
  EXPECT_TRUE(tree->find("/button"));
}

TEST(AtspiApplicationTreeTest, ChildListingsOfThisApplicationOnly) {
  auto tree = sampleTree();
  ASSERT_TRUE(tree);
  auto own = childrenReply({{kBus, "/box/1"}, {kBus, "/box/0"}});
  EXPECT_EQ(tree->childPaths(own.get()), paths({"/box/1", "/box/0"}));
  // A child in another process (an embedded plug) is not in this tree.
  auto plugged = childrenReply({{kBus, "/box/1"}, {":1.77", "/plug"}});
  EXPECT_EQ(tree->childPaths(plugged.get()), std::nullopt);
  auto empty = childrenReply({});
  EXPECT_EQ(tree->childPaths(empty.get()), std::vector<std::string>{});
  DBusMessagePtr notAList(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  EXPECT_EQ(tree->childPaths(notAList.get()), std::nullopt);
  EXPECT_EQ(tree->childPaths(nullptr), std::nullopt);
}

}  // namespace
}  // namespace mirvane::linux_backend
