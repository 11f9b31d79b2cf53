#pragma once
// What the desktop could not do, told to the agent: the one place for the messages of platform
// faults, and the watch around each request for a desktop that goes away meanwhile.
#include <functional>

#include "base/Json.h"
#include "platform/DisplayLink.h"
#include "platform/PlatformFault.h"
#include "rpc/HelperError.h"

namespace mirvane {

// The helper's error for a fault of the platform.
HelperError errorFor(PlatformFault::Kind kind);

// The clipboard refused to take the helper's text.
HelperError clipboardNotTaken();

// Runs one request's `operation`. A platform fault becomes its error; and when the display went
// away while the request used it, the request is answered with that error whatever it returned
// or raised: what it saw (an empty window list, say) was not the desktop.
Json runWatchingDisplay(DisplayLink& display, const std::function<Json()>& operation);

}  // namespace mirvane
