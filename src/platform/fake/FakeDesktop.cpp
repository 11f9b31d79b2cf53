#include "platform/fake/FakeDesktop.h"

namespace mirvane::fake {

Platform FakeDesktop::platform() { return Platform{clock, accessibility, screens, windowServer, workspace, permissions, processIdentity, appFolders, launcher, appleScript}; }

}  // namespace mirvane::fake
