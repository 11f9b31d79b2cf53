#include "platform/fake/FakeDesktop.h"

namespace mirvane::fake {

Platform FakeDesktop::platform() { return Platform{clock, accessibility}; }

}  // namespace mirvane::fake
