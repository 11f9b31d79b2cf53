#pragma once
// Requests to sway over its IPC socket (SWAYSOCK): the compositor's own tree of outputs,
// workspaces and windows, which the Wayland protocols do not publish (boxes, stacking, pids).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace mirvane::linux_backend {

class SwayIpc {
 public:
  static constexpr uint32_t kRunCommand = 0;
  static constexpr uint32_t kGetTree = 4;

  // Whether a sway socket is named in the environment.
  static bool available();
  // Sends one message and reads its answer; nothing when sway cannot be reached or answers
  // something unreadable.
  static std::optional<Json> request(uint32_t type, std::string_view payload = {});
};

}  // namespace mirvane::linux_backend
