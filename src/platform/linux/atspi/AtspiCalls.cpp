#include "platform/linux/atspi/AtspiCalls.h"

#include <atspi/atspi.h>

#include <cstring>
#include <map>
#include <set>

// libatspi's accessible object for a remote (bus name, path), a new reference. Exported by the
// library, though its headers do not list it.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace mirvane::linux_backend::atspi_calls {

namespace unanswering {
namespace {

// The messages of a libatspi call whose reply did not come in time: libdbus's, which libatspi
// passes on, and the one of libatspi's own wait.
constexpr const char* kTimeOutMessages[] = {"Did not receive a reply", "timeout from dbind"};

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

// Sets libatspi's connection to `app` aside, so that its calls to it fail at once.
void setAsideConnection(AtspiApplication* app) {
  if (!app || !app->bus || setAside().count(app)) return;
  g_object_ref(app);
  setAside()[app] = app->bus;
  app->bus = nullptr;
}

}  // namespace

bool contains(const std::string& busName) { return busNames().count(busName) > 0; }

void add(AtspiApplication* app) {
  if (!app || !app->bus_name) return;
  busNames().insert(app->bus_name);
  setAsideConnection(app);
}

void add(const std::string& busName) {
  if (!busNames().insert(busName).second) return;
  // libatspi keeps one application object per bus name: its root leads to it.
  GObjectPtr<AtspiAccessible> root(_atspi_ref_accessible(busName.c_str(), kApplicationRootPath));
  if (root) setAsideConnection(root->parent.app);
}

void noteFailure(const char* message) {
  if (!asked || !message) return;
  for (const char* timeOut : kTimeOutMessages) {
    if (std::strncmp(message, timeOut, std::strlen(timeOut)) == 0) add(asked);
  }
}

void noteDuration(AtspiAccessible* a, std::chrono::steady_clock::duration took) {
  if (a && took >= std::chrono::milliseconds(kCallTimeoutMs)) add(a->parent.app);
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

DBusMessagePtr callAndWait(const std::string& busName, DBusMessage* call, DBusError* error) {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus || contains(busName)) {
    if (error) dbus_set_error_const(error, DBUS_ERROR_NO_REPLY, "The application did not answer earlier in this request");
    return nullptr;
  }
  DBusErrorSlot own;
  DBusError* slot = error ? error : own.get();
  DBusMessagePtr reply(dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, slot));
  if (!reply && dbus_error_has_name(slot, DBUS_ERROR_NO_REPLY)) add(busName);
  return reply;
}

Asking::Asking(AtspiAccessible* a) : previous_(asked) { asked = a ? a->parent.app : nullptr; }
Asking::~Asking() { asked = previous_; }

}  // namespace unanswering

uint64_t stateBits(DBusMessageIter& list) {
  DBusMessageIter states;
  dbus_message_iter_recurse(&list, &states);
  uint64_t bits = 0;
  for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&states) == DBUS_TYPE_UINT32; ++word) {
    dbus_uint32_t w = 0;
    dbus_message_iter_get_basic(&states, &w);
    bits |= static_cast<uint64_t>(w) << (32 * word);
    dbus_message_iter_next(&states);
  }
  return bits;
}

std::string referenceBus(DBusMessageIter& field) {
  DBusMessageIter reference;
  dbus_message_iter_recurse(&field, &reference);
  const char* name = nullptr;
  if (dbus_message_iter_get_arg_type(&reference) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&reference, &name);
  return name ? name : "";
}

std::string objectPath(DBusMessageIter& field) {
  DBusMessageIter reference;
  dbus_message_iter_recurse(&field, &reference);
  dbus_message_iter_next(&reference);
  const char* path = nullptr;
  if (dbus_message_iter_get_arg_type(&reference) == DBUS_TYPE_OBJECT_PATH) dbus_message_iter_get_basic(&reference, &path);
  dbus_message_iter_next(&field);
  return path ? path : "";
}

void appendCollectionSearch(DBusMessageIter& args, uint64_t states, int32_t count, bool traverse) {
  DBusMessageIter rule, array, dict;
  dbus_int32_t words[2] = {static_cast<dbus_int32_t>(states & 0xffffffffu), static_cast<dbus_int32_t>(states >> 32)};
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
  // Roles travel as a bit set of four words.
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
  dbus_bool_t below = traverse ? TRUE : FALSE;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &order);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &count);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_BOOLEAN, &below);
}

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

size_t CallBatch::callWithInt(const char* interface, const char* method, dbus_int32_t value) {
  DBusMessagePtr m = message(interface, method);
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
  return send(std::move(m));
}

size_t CallBatch::callWithString(const char* interface, const char* method, const char* value) {
  DBusMessagePtr m = message(interface, method);
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
  return send(std::move(m));
}

size_t CallBatch::textBetween(dbus_int32_t start, dbus_int32_t end) {
  DBusMessagePtr m = message(kTextInterface, "GetText");
  if (m) dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID);
  return send(std::move(m));
}

size_t CallBatch::callWith(const char* interface, const char* method,
                           const std::function<void(DBusMessageIter&)>& append) {
  DBusMessagePtr m = message(interface, method);
  if (m) {
    DBusMessageIter args;
    dbus_message_iter_init_append(m.get(), &args);
    append(args);
  }
  return send(std::move(m));
}

DBusMessage* CallBatch::reply(size_t i) {
  if (i >= pending_.size() || !pending_[i]) return nullptr;
  if (!replies_[i]) {
    // libdbus counts each wait's time-out from when the wait begins, so calls sent together to a
    // frozen application would each wait it out in turn: once the application has not answered,
    // calls still without their reply are given up.
    if (unanswering::contains(busName_) && !dbus_pending_call_get_completed(pending_[i].get())) {
      dbus_pending_call_cancel(pending_[i].get());
      pending_[i].reset();
      return nullptr;
    }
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
