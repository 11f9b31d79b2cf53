#pragma once
// The desktop read over plain D-Bus, for requests that need a few values of the applications:
// the applications the registry lists (by bus name) and their processes, the active window, the
// focused element and its names, role and value, each step one round of calls sent together.
// libatspi asks every application it meets for its whole tree before anything else, and every
// later call to that application waits behind the answer (a quarter of a second for a few
// thousand elements); these reads never make libatspi meet an application. Only GTK's bridge is
// read so: a Qt application quit under these reads, so other toolkits are left to libatspi.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiApplicationTree.h"

namespace mirvane::linux_backend {

// An object on the accessibility bus.
struct BusObject {
  std::string busName;
  std::string path;
};

class BusDesktop {
 public:
  // A new request begins: the registry is asked again.
  void beginRequest() { listed_.reset(); }
  // The bus names of the applications in the registry's order, asked once per request; empty
  // when it does not answer.
  const std::vector<std::string>& applications();
  // The first application (in the registry's order) of the process `pid`; "" when it has none.
  std::string applicationOf(int32_t pid);
  // Whether the application is read over plain D-Bus (see above).
  bool readsPlainly(const std::string& app) const;
  // The first active window (one with the keyboard focus) of the first application, in the
  // registry's order, that has one, in `found`. False when an application before it is not read
  // plainly.
  bool activeWindow(std::optional<BusObject>& found);
  // The focused element inside `window`: found in the application's kept tree and confirmed by
  // the element, else asked of the window; nothing in `found` when no element there holds the
  // focus. False when the window cannot be asked (a toolkit without collection searches).
  bool focusedIn(const BusObject& window, ApplicationTrees& trees, std::optional<BusObject>& found);

  // Whether `read` serves all of these attributes.
  static bool reads(const std::vector<std::string_view>& attributes);
  // The attributes of `element` (AXTitle, AXDescription, AXRole, AXValue), each as the element
  // calls read it, in one round of calls.
  static std::vector<AxValue> read(const BusObject& element, const std::vector<std::string_view>& attributes);

 private:
  // The process and toolkit of each application seen; neither changes while it is connected.
  struct Known {
    int32_t pid = 0;
    bool plain = false;
  };
  std::unordered_map<std::string, Known> known_;
  std::optional<std::vector<std::string>> listed_;  // in this request
};

}  // namespace mirvane::linux_backend
