#pragma once
// Calls to applications on the accessibility bus, made directly over D-Bus where libatspi would
// spend one round trip per value: the names, interfaces and limits of those calls, and a batch of
// calls to one remote object sent together.
#include <dbus/dbus.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/AtspiHandles.h"

using AtspiAccessible_ = struct _AtspiAccessible;
using AtspiApplication_ = struct _AtspiApplication;

namespace mirvane::linux_backend::atspi_calls {

// Milliseconds a single call may wait for an application, so that a hung one cannot hang us.
inline constexpr int kCallTimeoutMs = 1500;

// Applications that let a call wait out its time-out in the current request. For the rest of the
// request every call to them fails at once: batches send nothing to them, and libatspi's own
// calls find their connection set aside (it then answers "no longer exists" without waiting).
// The next request gives the connections back and asks them again, as they may have come back.
namespace unanswering {
// Whether the application with this bus name timed out in the current request.
bool contains(const std::string& busName);
// Records that a call to `app` (or to the application with this bus name) timed out.
void add(AtspiApplication_* app);
void add(const std::string& busName);
// Whether a failed libatspi call waited out its time-out; if so, the application being asked
// (see Asking) is added.
void noteFailure(const char* message);
// A new request: every application is asked again.
void forgetAll();
// Records that a call to the application of `a` took `took`: one that waited the whole time-out
// did not get its answer.
void noteDuration(AtspiAccessible_* a, std::chrono::steady_clock::duration took);
// Runs a libatspi call on `a` that reports no error (a failed read then looks like an empty one),
// telling a time-out apart by how long it took.
template <class Call>
auto timed(AtspiAccessible_* a, Call&& call) {
  auto start = std::chrono::steady_clock::now();
  auto result = call();
  noteDuration(a, std::chrono::steady_clock::now() - start);
  return result;
}
// `call` sent on the accessibility bus to the application with this bus name, and its reply
// awaited (null on failure, with `error` set when given); an application that times out is added.
DBusMessagePtr callAndWait(const std::string& busName, DBusMessage* call, DBusError* error = nullptr);

// The application that libatspi's calls in this scope go to, so that a time-out among them is
// charged to it.
class Asking {
 public:
  explicit Asking(AtspiAccessible_* a);
  ~Asking();
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

 private:
  AtspiApplication_* previous_;
};
}  // namespace unanswering

inline constexpr char kAccessibleInterface[] = "org.a11y.atspi.Accessible";
inline constexpr char kComponentInterface[] = "org.a11y.atspi.Component";
inline constexpr char kCacheInterface[] = "org.a11y.atspi.Cache";
inline constexpr char kCollectionInterface[] = "org.a11y.atspi.Collection";
inline constexpr char kApplicationInterface[] = "org.a11y.atspi.Application";
inline constexpr char kTextInterface[] = "org.a11y.atspi.Text";
inline constexpr char kValueInterface[] = "org.a11y.atspi.Value";
inline constexpr char kRegistryBusName[] = "org.a11y.atspi.Registry";
inline constexpr char kCachePath[] = "/org/a11y/atspi/cache";
inline constexpr char kApplicationRootPath[] = "/org/a11y/atspi/accessible/root";

// The arguments of a collection search (GetMatches) for the first `count` elements below an
// element, in canonical order, that hold all of `states` (none: every element), among its
// children only or, with `traverse`, among all its descendants. No attribute, role or interface
// is asked. The application stops searching at the `count`th match.
void appendCollectionSearch(DBusMessageIter& args, uint64_t states, int32_t count, bool traverse);

// A state set, two words of bits, as GetItems and GetState send it; `list` is at the array.
uint64_t stateBits(DBusMessageIter& list);
// The bus name of the object reference at `field`, which stays where it is.
std::string referenceBus(DBusMessageIter& field);
// The object path of the object reference at `field`, which then moves past it.
std::string objectPath(DBusMessageIter& field);

// Calls to one remote object sent together, so that their replies come back in one round trip
// instead of one round trip per call. Replies are read in the order the calls were added.
class CallBatch {
 public:
  explicit CallBatch(AtspiAccessible_* a);
  CallBatch(std::string busName, std::string path);
  CallBatch(const CallBatch&) = delete;
  CallBatch& operator=(const CallBatch&) = delete;

  bool usable() const { return bus_ && !busName_.empty() && !path_.empty(); }

  // A method call without arguments; its index.
  size_t call(const char* interface, const char* method) { return send(message(interface, method)); }
  // A property read; its reply holds one variant.
  size_t property(const char* interface, const char* name);
  size_t callWithUint(const char* interface, const char* method, dbus_uint32_t value);
  size_t callWithInt(const char* interface, const char* method, dbus_int32_t value);
  size_t callWithString(const char* interface, const char* method, const char* value);
  // The text of a Text object from character `start` up to `end` (GetText).
  size_t textBetween(dbus_int32_t start, dbus_int32_t end);
  // A method call whose arguments `append` writes.
  size_t callWith(const char* interface, const char* method, const std::function<void(DBusMessageIter&)>& append);

  // The reply of call `i` (null when it failed or answered an error); waits for it if needed.
  DBusMessage* reply(size_t i);
  // A property reply's string, or nothing.
  std::optional<std::string> string(size_t i);
  // A property reply's integer, or nothing.
  std::optional<int32_t> integer(size_t i);
  // A reply's single unsigned integer, or nothing.
  std::optional<dbus_uint32_t> uint(size_t i);

 private:
  DBusMessagePtr message(const char* interface, const char* method);
  size_t send(DBusMessagePtr m);
  // The variant a property reply holds; false when there is none.
  bool openVariant(size_t i, DBusMessageIter& variant);

  DBusConnection* bus_ = nullptr;
  AtspiApplication_* app_ = nullptr;  // libatspi's application, when the batch was made from an accessible
  std::string busName_;
  std::string path_;
  std::vector<DBusPendingCallPtr> pending_;
  std::vector<DBusMessagePtr> replies_;
};

}  // namespace mirvane::linux_backend::atspi_calls
