#include "rpc/PermissionAdvice.h"

namespace mirvane {

// CMake names the table of the system it builds for.
const PermissionAdvice& platformAdvice() { return MIRVANE_PERMISSION_ADVICE; }

}  // namespace mirvane
