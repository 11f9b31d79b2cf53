#include "platform/linux/atspi/AtspiBusDesktop.h"

#include <dbus/dbus.h>
#include <glib.h>

#include <memory>
#include <unordered_set>

#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiFocus.h"
#include "platform/linux/atspi/AtspiRoles.h"

namespace mirvane::linux_backend {
namespace {

using atspi_calls::CallBatch;
using atspi_calls::kAccessibleInterface;
using atspi_calls::kApplicationInterface;
using atspi_calls::kApplicationRootPath;
using atspi_calls::kRegistryBusName;
using atspi_calls::kTextInterface;
using atspi_calls::kValueInterface;

// The toolkit whose bridge is read over plain D-Bus, as its application names it (in any case).
constexpr char kPlainToolkit[] = "gtk";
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
    std::string busName = atspi_calls::referenceBus(list);
    std::string path = atspi_calls::objectPath(list);
    if (!busName.empty() && !path.empty()) found.push_back({std::move(busName), std::move(path)});
  }
  return found;
}

// A state set as GetState sends it, two words of bits; nothing when the reply is not one.
std::optional<uint64_t> states(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  return atspi_calls::stateBits(iter);
}

bool has(uint64_t states, AtspiStateType state) { return (states >> state) & 1; }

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

const std::vector<std::string>& BusDesktop::applications() {
  if (listed_) return *listed_;
  CallBatch registry(kRegistryBusName, kApplicationRootPath);
  std::vector<std::string> apps;
  for (auto& app : references(registry.reply(registry.call(kAccessibleInterface, "GetChildren")))) {
    apps.push_back(std::move(app.busName));
  }
  // Applications that left are forgotten; those new to us are asked for their process and
  // toolkit, all at once.
  std::unordered_set<std::string> present(apps.begin(), apps.end());
  for (auto it = known_.begin(); it != known_.end();) it = present.count(it->first) ? std::next(it) : known_.erase(it);
  CallBatch daemon(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS);
  struct Asked {
    const std::string* app;
    size_t pid;
    std::unique_ptr<CallBatch> root;
  };
  std::vector<Asked> asked;
  for (const auto& app : apps) {
    if (known_.count(app)) continue;
    auto root = std::make_unique<CallBatch>(app, kApplicationRootPath);
    root->property(kApplicationInterface, "ToolkitName");
    asked.push_back({&app, daemon.callWithString(DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID", app.c_str()),
                     std::move(root)});
  }
  for (auto& a : asked) {
    dbus_uint32_t pid = 0;
    DBusMessage* reply = daemon.reply(a.pid);
    if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID)) continue;
    auto toolkit = a.root->string(0);
    known_[*a.app] = Known{static_cast<int32_t>(pid), toolkit && g_ascii_strcasecmp(toolkit->c_str(), kPlainToolkit) == 0};
  }
  listed_ = std::move(apps);
  return *listed_;
}

std::string BusDesktop::applicationOf(int32_t pid) {
  for (const auto& app : applications()) {
    auto it = known_.find(app);
    if (it != known_.end() && it->second.pid == pid) return app;
  }
  return "";
}

bool BusDesktop::readsPlainly(const std::string& app) const {
  auto it = known_.find(app);
  return it != known_.end() && it->second.plain;
}

bool BusDesktop::activeWindow(std::optional<BusObject>& found) {
  found.reset();
  // Every application is asked for its windows at once; the answers are taken in order, and those
  // after the first active window are never waited for.
  std::vector<std::unique_ptr<CallBatch>> roots;
  bool stopped = false;
  for (const auto& app : applications()) {
    stopped = !readsPlainly(app);
    if (stopped) break;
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
      if (bits && has(*bits, ATSPI_STATE_ACTIVE)) {
        found = windows[i];
        return true;
      }
    }
  }
  return !stopped;
}

bool BusDesktop::focusedIn(const BusObject& window, ApplicationTrees& trees, std::optional<BusObject>& found) {
  found.reset();
  if (auto tree = trees.kept(window.busName)) {
    if (auto path = focusedPathInTree(*tree, window.path)) {
      if (path->empty()) return true;
      CallBatch element(window.busName, *path);
      auto bits = states(element.reply(element.call(kAccessibleInterface, "GetState")));
      if (bits && has(*bits, ATSPI_STATE_FOCUSED)) {
        found = BusObject{window.busName, *path};
        return true;
      }
    }
  }
  // The focused element is the deepest one: a focused container holds it. Searching stops at the
  // first match, where searching for all of them would ask every element of the window.
  BusObject below = window;
  for (int depth = 0; depth < kDeepestFocus; ++depth) {
    CallBatch search(below.busName, below.path);
    size_t call = search.callWith(atspi_calls::kCollectionInterface, "GetMatches", [](DBusMessageIter& args) {
      atspi_calls::appendCollectionSearch(args, uint64_t{1} << ATSPI_STATE_FOCUSED, 1, true);
    });
    DBusMessage* reply = search.reply(call);
    // An application that answered with an error does not search; one that did not answer has
    // nothing to read either.
    if (!reply) return found || atspi_calls::unanswering::contains(window.busName);
    auto matches = references(reply);
    if (matches.empty()) break;
    found = below = matches.front();
  }
  return true;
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
  size_t text = batch.textBetween(0, -1);
  size_t length = batch.property(kTextInterface, "CharacterCount");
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
      auto offered = interfaceNames(batch.reply(interfaces));
      values[i] = valueByRole(kind, {
          .checked = [&]() -> std::optional<bool> {
            if (!stateBits || has(bits, ATSPI_STATE_DEFUNCT)) return std::nullopt;
            return has(bits, ATSPI_STATE_CHECKED);
          },
          .holdsEditableText =
              [&] { return offered.count(kTextInterface) && (isTextRole(kind) || has(bits, ATSPI_STATE_EDITABLE)); },
          .text = [&]() -> std::optional<std::string> {
            auto whole = replyString(batch.reply(text));
            // GTK 4 answers "" for the text up to -1, whatever it holds: it is asked by its length.
            auto count = batch.integer(length);
            if (!whole || !whole->empty() || !count || *count <= 0) return whole;
            CallBatch again(element.busName, element.path);
            return replyString(again.reply(again.textBetween(0, *count)));
          },
          .number = [&]() -> std::optional<double> {
            DBusMessageIter iter, variant;
            DBusMessage* reply = offered.count(kValueInterface) ? batch.reply(current) : nullptr;
            if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
              return std::nullopt;
            }
            dbus_message_iter_recurse(&iter, &variant);
            if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_DOUBLE) return std::nullopt;
            double number = 0;
            dbus_message_iter_get_basic(&variant, &number);
            return number;
          },
      });
    }
  }
  return values;
}

}  // namespace mirvane::linux_backend
