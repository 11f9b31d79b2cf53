#include "platform/linux/LinuxDesktop.h"

namespace mirvane::linux_backend {

LinuxDesktop::LinuxDesktop() = default;
LinuxDesktop::~LinuxDesktop() = default;

Platform LinuxDesktop::platform() {
  return Platform{clock_, accessibility_, screens_, windowServer_, events_, pasteboard_,
                  workspace_, permissions_, processIdentity_, appFolders_, launcher_, browser_,
                  imageCodec_, screenImages_, textRecognizer_, screenRecorder_, x11_, "x11"};
}

}  // namespace mirvane::linux_backend
