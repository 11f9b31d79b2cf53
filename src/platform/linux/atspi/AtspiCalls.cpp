#include "platform/linux/atspi/AtspiCalls.h"

#include <atspi/atspi.h>

#include <cstring>
#include <map>
#include <set>

namespace mirvane::linux_backend::atspi_calls {

namespace unanswering {
namespace {

// libdbus's text for a call whose reply did not come in time; libatspi passes it on as its
// error's message.
constexpr char kNoReplyMessage[] = "Did not receive a reply";

// The request thread is the only one that talks to applications.
std::set<std::string>& busNames() {
  static std::set<std::string> names;
  return names;
}
// The connections set aside, by application (one reference to each held).
std::map<AtspiApplication*, DBusConnection*>& setAside() {
  static std::map<AtspiApplication*, DBusConnection*> connections;
  return connections;
}
AtspiApplication* asked = nullptr;

}  // namespace

bool contains(const std::string& busName) { return busNames().count(busName) > 0; }

void add(const std::string& busName) { busNames().insert(busName); }

void add(AtspiApplication* app) {
  if (!app || !app->bus_name) return;
  add(std::string(app->bus_name));
  if (!app->bus || setAside().count(app)) return;
  g_object_ref(app);
  setAside()[app] = app->bus;
  app->bus = nullptr;
}

void noteFailure(const char* message) {
  if (asked && message && std::strncmp(message, kNoReplyMessage, sizeof kNoReplyMessage - 1) == 0) add(asked);
}

void forgetAll() {
  busNames().clear();
  for (auto& [app, bus] : setAside()) {
    // libatspi may have given the application a connection of its own meanwhile; keep that one.
    if (!app->bus) {
      app->bus = bus;
    } else {
      dbus_connection_unref(bus);
    }
    g_object_unref(app);
  }
  setAside().clear();
}

Asking::Asking(AtspiAccessible* a) : previous_(asked) { asked = a ? a->parent.app : nullptr; }
Asking::~Asking() { asked = previous_; }

}  // namespace unanswering

CallBatch::CallBatch(AtspiAccessible* a) : bus_(atspi_get_a11y_bus()) {
  const AtspiObject& object = a->parent;
  app_ = object.app;
  if (object.app && object.app->bus_name && object.path) {
    busName_ = object.app->bus_name;
    path_ = object.path;
  }
}

CallBatch::CallBatch(std::string busName, std::string path)
    : bus_(atspi_get_a11y_bus()), busName_(std::move(busName)), path_(std::move(path)) {}

size_t CallBatch::property(const char* interface, const char* name) {
  DBusMessagePtr m = message(DBUS_INTERFACE_PROPERTIES, "Get");
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  return send(std::move(m));
}

size_t CallBatch::callWithUint(const char* interface, const char* method, dbus_uint32_t value) {
  DBusMessagePtr m = message(interface, method);
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  return send(std::move(m));
}

DBusMessage* CallBatch::reply(size_t i) {
  if (i >= pending_.size() || !pending_[i]) return nullptr;
  if (!replies_[i]) {
    dbus_pending_call_block(pending_[i].get());
    replies_[i].reset(dbus_pending_call_steal_reply(pending_[i].get()));
    if (replies_[i] && dbus_message_is_error(replies_[i].get(), DBUS_ERROR_NO_REPLY)) {
      if (app_) {
        unanswering::add(app_);
      } else {
        unanswering::add(busName_);
      }
    }
  }
  DBusMessage* r = replies_[i].get();
  return (r && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_METHOD_RETURN) ? r : nullptr;
}

bool CallBatch::openVariant(size_t i, DBusMessageIter& variant) {
  DBusMessageIter iter;
  DBusMessage* r = reply(i);
  if (!r || !dbus_message_iter_init(r, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&iter, &variant);
  return true;
}

std::optional<std::string> CallBatch::string(size_t i) {
  DBusMessageIter variant;
  if (!openVariant(i, variant) || dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return std::nullopt;
  const char* s = nullptr;
  dbus_message_iter_get_basic(&variant, &s);
  return std::string(s ? s : "");
}

std::optional<int32_t> CallBatch::integer(size_t i) {
  DBusMessageIter variant;
  if (!openVariant(i, variant) || dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32) return std::nullopt;
  dbus_int32_t value = 0;
  dbus_message_iter_get_basic(&variant, &value);
  return value;
}

std::optional<dbus_uint32_t> CallBatch::uint(size_t i) {
  dbus_uint32_t value = 0;
  DBusMessage* r = reply(i);
  if (!r || !dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) return std::nullopt;
  return value;
}

DBusMessagePtr CallBatch::message(const char* interface, const char* method) {
  if (!usable()) return nullptr;
  return DBusMessagePtr(dbus_message_new_method_call(busName_.c_str(), path_.c_str(), interface, method));
}

size_t CallBatch::send(DBusMessagePtr m) {
  DBusPendingCall* p = nullptr;
  // An application that did not answer in this request gets nothing more: the call fails at once.
  if (m && unanswering::contains(busName_)) m.reset();
  if (m && !dbus_connection_send_with_reply(bus_, m.get(), &p, kCallTimeoutMs)) p = nullptr;
  pending_.emplace_back(p);
  replies_.emplace_back(nullptr);
  return pending_.size() - 1;
}

}  // namespace mirvane::linux_backend::atspi_calls
