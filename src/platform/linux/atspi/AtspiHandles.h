#pragma once
// Owning handles for the GLib and D-Bus objects the AT-SPI backend holds, so that each is given
// back exactly once, when its holder goes, and never by hand.
#include <dbus/dbus.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace mirvane::linux_backend {

namespace atspi_calls::unanswering {
void noteFailure(const char* message);  // AtspiCalls.h
}  // namespace atspi_calls::unanswering

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
// A GObject (an accessible, a state set, a listener), one reference owned.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes one more reference to `object` and owns it.
template <typename T>
GObjectPtr<T> shareObject(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
// Memory from g_malloc (strings, ranges, rectangles).
template <typename T>
using GMallocPtr = std::unique_ptr<T, GFree>;
using GCharPtr = GMallocPtr<gchar>;

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct DBusMessageUnref {
  void operator()(DBusMessage* m) const {
    if (m) dbus_message_unref(m);
  }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageUnref>;

struct DBusPendingCallUnref {
  void operator()(DBusPendingCall* p) const {
    if (p) dbus_pending_call_unref(p);
  }
};
using DBusPendingCallPtr = std::unique_ptr<DBusPendingCall, DBusPendingCallUnref>;

// One GError slot, freed with the scope.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ~ErrorSlot() { settle(); }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  GError** out() {
    settle();
    return &error_;
  }
  bool failed() const { return error_ != nullptr; }

 private:
  // A call that failed by waiting out its time-out marks its application as not answering.
  void settle() {
    if (error_) atspi_calls::unanswering::noteFailure(error_->message);
    g_clear_error(&error_);
  }

  GError* error_ = nullptr;
};

// A D-Bus error, freed with the scope.
class DBusErrorSlot {
 public:
  DBusErrorSlot() { dbus_error_init(&error_); }
  ~DBusErrorSlot() { dbus_error_free(&error_); }
  DBusErrorSlot(const DBusErrorSlot&) = delete;
  DBusErrorSlot& operator=(const DBusErrorSlot&) = delete;
  DBusError* get() { return &error_; }
  bool is(const char* name) const { return dbus_error_has_name(&error_, name); }

 private:
  DBusError error_;
};

}  // namespace mirvane::linux_backend
