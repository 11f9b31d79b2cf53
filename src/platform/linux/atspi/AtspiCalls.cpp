#include "platform/linux/atspi/AtspiCalls.h"

#include <atspi/atspi.h>

namespace mirvane::linux_backend::atspi_calls {

CallBatch::CallBatch(AtspiAccessible* a) : bus_(atspi_get_a11y_bus()) {
  const AtspiObject& object = a->parent;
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
  if (m && !dbus_connection_send_with_reply(bus_, m.get(), &p, kCallTimeoutMs)) p = nullptr;
  pending_.emplace_back(p);
  replies_.emplace_back(nullptr);
  return pending_.size() - 1;
}

}  // namespace mirvane::linux_backend::atspi_calls
