#include "platform/linux/atspi/AtspiBusDesktop.h"

#include <dbus/dbus.h>

#include <cstring>
#include <memory>
#include <unordered_set>

#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiFocus.h"
#include "platform/linux/atspi/AtspiRoles.h"

namespace mirvane::linux_backend {
namespace {

using atspi_calls::CallBatch;
using atspi_calls::kAccessibleInterface;
using atspi_calls::kApplicationRootPath;

constexpr char kRegistryBusName[] = "org.a11y.atspi.Registry";
constexpr char kCollectionInterface[] = "org.a11y.atspi.Collection";
constexpr char kTextInterface[] = "org.a11y.atspi.Text";
constexpr char kValueInterface[] = "org.a11y.atspi.Value";
// Focused elements nested in each other followed at most.
constexpr int kDeepestFocus = 16;

// The references in a GetChildren or GetMatches reply, in order; empty when it is not such a list.
std::vector<BusObject> references(DBusMessage* reply) {
  std::vector<BusObject> found;
  DBusMessageIter iter, list;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return found;
  }
  dbus_message_iter_recurse(&iter, &list);
  while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
    DBusMessageIter reference;
    dbus_message_iter_recurse(&list, &reference);
    const char* busName = nullptr;
    const char* path = nullptr;
    if (dbus_message_iter_get_arg_type(&reference) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&reference, &busName);
    dbus_message_iter_next(&reference);
    if (dbus_message_iter_get_arg_type(&reference) == DBUS_TYPE_OBJECT_PATH) dbus_message_iter_get_basic(&reference, &path);
    if (busName && *busName && path) found.push_back({busName, path});
    dbus_message_iter_next(&list);
  }
  return found;
}

// A state set as GetState sends it, two words of bits; nothing when the reply is not one.
std::optional<uint64_t> states(DBusMessage* reply) {
  DBusMessageIter iter, words;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&iter, &words);
  uint64_t bits = 0;
  for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
    dbus_uint32_t w = 0;
    dbus_message_iter_get_basic(&words, &w);
    bits |= static_cast<uint64_t>(w) << (32 * word);
    dbus_message_iter_next(&words);
  }
  return bits;
}

bool has(uint64_t states, AtspiStateType state) { return (states >> state) & 1; }

// A search for the first focused element below an element, in canonical order, as the collection
// interface takes it: the rule (the states all held, no attribute, role or interface asked), the
// order, how many, and whether to look below the children. The application stops at the first.
void appendFocusedSearch(DBusMessageIter& args) {
  DBusMessageIter rule, array, dict;
  dbus_int32_t words[2] = {static_cast<dbus_int32_t>(1u << ATSPI_STATE_FOCUSED), 0};
  dbus_int32_t all = ATSPI_Collection_MATCH_ALL;
  dbus_int32_t none = ATSPI_Collection_MATCH_NONE;
  dbus_int32_t noRole = 0;
  dbus_bool_t invert = FALSE;
  dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &rule);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
  for (auto& word : words) dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word);
  dbus_message_iter_close_container(&rule, &array);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &dict);
  dbus_message_iter_close_container(&rule, &dict);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &none);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
  for (int i = 0; i < 4; ++i) dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &noRole);
  dbus_message_iter_close_container(&rule, &array);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &none);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &array);
  dbus_message_iter_close_container(&rule, &array);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &none);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
  dbus_message_iter_close_container(&args, &rule);
  dbus_uint32_t order = ATSPI_Collection_SORT_ORDER_CANONICAL;
  dbus_int32_t count = 1;
  dbus_bool_t traverse = TRUE;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &order);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &count);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_BOOLEAN, &traverse);
}

// The interface names in a GetInterfaces reply.
std::unordered_set<std::string> interfaceNames(DBusMessage* reply) {
  std::unordered_set<std::string> names;
  DBusMessageIter iter, list;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return names;
  }
  dbus_message_iter_recurse(&iter, &list);
  while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
    const char* name = nullptr;
    dbus_message_iter_get_basic(&list, &name);
    if (name) names.insert(name);
    dbus_message_iter_next(&list);
  }
  return names;
}

// The single string of a reply, or nothing.
std::optional<std::string> replyString(DBusMessage* reply) {
  const char* s = nullptr;
  if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID) || !s) {
    return std::nullopt;
  }
  return std::string(s);
}

}  // namespace

std::vector<std::string> BusDesktop::applications() {
  CallBatch registry(kRegistryBusName, kApplicationRootPath);
  std::vector<std::string> names;
  for (auto& app : references(registry.reply(registry.call(kAccessibleInterface, "GetChildren")))) {
    names.push_back(std::move(app.busName));
  }
  return names;
}

std::string BusDesktop::applicationOf(int32_t pid) {
  auto apps = applications();
  // Applications that left are forgotten; those new to us are asked for their process at once.
  std::unordered_set<std::string> present(apps.begin(), apps.end());
  for (auto it = pids_.begin(); it != pids_.end();) it = present.count(it->first) ? std::next(it) : pids_.erase(it);
  CallBatch daemon(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS);
  std::vector<std::pair<const std::string*, size_t>> asked;
  for (const auto& app : apps) {
    if (!pids_.count(app)) asked.emplace_back(&app, daemon.callWithString(DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID", app.c_str()));
  }
  for (auto& [app, call] : asked) {
    dbus_uint32_t found = 0;
    DBusMessage* reply = daemon.reply(call);
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &found, DBUS_TYPE_INVALID)) {
      pids_[*app] = static_cast<int32_t>(found);
    }
  }
  for (const auto& app : apps) {
    auto it = pids_.find(app);
    if (it != pids_.end() && it->second == pid) return app;
  }
  return "";
}

std::optional<BusObject> BusDesktop::activeWindow() {
  // Every application is asked for its windows at once; the answers are taken in order, and those
  // after the first active window are never waited for.
  std::vector<std::unique_ptr<CallBatch>> roots;
  for (const auto& app : applications()) {
    auto& root = roots.emplace_back(std::make_unique<CallBatch>(app, kApplicationRootPath));
    root->call(kAccessibleInterface, "GetChildren");
  }
  for (auto& root : roots) {
    auto windows = references(root->reply(0));
    std::vector<std::unique_ptr<CallBatch>> asked;
    for (const auto& window : windows) {
      asked.push_back(std::make_unique<CallBatch>(window.busName, window.path));
      asked.back()->call(kAccessibleInterface, "GetState");
    }
    for (size_t i = 0; i < windows.size(); ++i) {
      auto bits = states(asked[i]->reply(0));
      if (bits && has(*bits, ATSPI_STATE_ACTIVE)) return windows[i];
    }
  }
  return std::nullopt;
}

std::optional<BusObject> BusDesktop::focusedIn(const BusObject& window, ApplicationTrees& trees) {
  if (auto tree = trees.kept(window.busName)) {
    if (auto found = focusedPathInTree(*tree, window.path)) {
      if (found->empty()) return std::nullopt;
      CallBatch element(window.busName, *found);
      auto bits = states(element.reply(element.call(kAccessibleInterface, "GetState")));
      if (bits && has(*bits, ATSPI_STATE_FOCUSED)) return BusObject{window.busName, *found};
    }
  }
  // The focused element is the deepest one: a focused container holds it. Searching stops at the
  // first match, where searching for all of them would ask every element of the window.
  std::optional<BusObject> found;
  BusObject below = window;
  for (int depth = 0; depth < kDeepestFocus; ++depth) {
    CallBatch search(below.busName, below.path);
    auto matches = references(search.reply(search.callWith(kCollectionInterface, "GetMatches", appendFocusedSearch)));
    if (matches.empty()) break;
    found = below = matches.front();
  }
  return found;
}

bool BusDesktop::reads(const std::vector<std::string_view>& attributes) {
  for (auto name : attributes) {
    if (name != ax::kTitle && name != ax::kDescription && name != ax::kRole && name != ax::kValue) return false;
  }
  return true;
}

std::vector<AxValue> BusDesktop::read(const BusObject& element, const std::vector<std::string_view>& attributes) {
  std::vector<AxValue> values(attributes.size());
  CallBatch batch(element.busName, element.path);
  size_t role = batch.call(kAccessibleInterface, "GetRole");
  size_t name = batch.property(kAccessibleInterface, "Name");
  size_t description = batch.property(kAccessibleInterface, "Description");
  size_t stateCall = batch.call(kAccessibleInterface, "GetState");
  size_t interfaces = batch.call(kAccessibleInterface, "GetInterfaces");
  // Sent whatever the element is, so that the value costs no second round; an element without
  // text or a value answers an error.
  size_t text = batch.callWith(kTextInterface, "GetText", [](DBusMessageIter& args) {
    dbus_int32_t start = 0, end = -1;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &start);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &end);
  });
  size_t current = batch.property(kValueInterface, "CurrentValue");

  auto atspiRole = batch.uint(role);
  if (!atspiRole) return values;  // gone
  auto kind = static_cast<AtspiRole>(*atspiRole);
  auto stateBits = states(batch.reply(stateCall));
  uint64_t bits = stateBits.value_or(0);
  auto nonEmpty = [](std::optional<std::string> s) { return s && !s->empty() ? AxValue{std::move(*s)} : AxValue{}; };
  for (size_t i = 0; i < attributes.size(); ++i) {
    auto attribute = attributes[i];
    if (attribute == ax::kTitle) {
      values[i] = nonEmpty(batch.string(name));
    } else if (attribute == ax::kDescription) {
      values[i] = nonEmpty(batch.string(description));
    } else if (attribute == ax::kRole) {
      auto roleName = axRoleName(kind, kind == ATSPI_ROLE_TEXT && has(bits, ATSPI_STATE_MULTI_LINE));
      if (roleName) values[i] = std::move(*roleName);
    } else if (attribute == ax::kValue) {
      // The value as an element's value reads: the checked state of a check box, the text of a
      // field (or combo box), else the number of a value.
      auto offered = interfaceNames(batch.reply(interfaces));
      if (isCheckableRole(kind)) {
        if (stateBits && !has(bits, ATSPI_STATE_DEFUNCT)) values[i] = AxNumber{has(bits, ATSPI_STATE_CHECKED) ? 1.0 : 0.0, true};
        continue;
      }
      bool holdsText = offered.count(kTextInterface) && (isTextRole(kind) || has(bits, ATSPI_STATE_EDITABLE));
      if (holdsText || kind == ATSPI_ROLE_COMBO_BOX) {
        if (auto s = replyString(batch.reply(text))) {
          values[i] = std::move(*s);
          continue;
        }
        if (kind != ATSPI_ROLE_COMBO_BOX) continue;
      }
      DBusMessageIter iter, variant;
      DBusMessage* reply = offered.count(kValueInterface) ? batch.reply(current) : nullptr;
      if (reply && dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_DOUBLE) {
          double number = 0;
          dbus_message_iter_get_basic(&variant, &number);
          values[i] = AxNumber{number, number == static_cast<double>(static_cast<long long>(number))};
        }
      }
    }
  }
  return values;
}

}  // namespace mirvane::linux_backend
