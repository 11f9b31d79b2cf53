#include "platform/fake/FakeDesktop.h"

namespace mirvane::fake {

Platform FakeDesktop::platform() { return Platform{clock}; }

}  // namespace mirvane::fake
