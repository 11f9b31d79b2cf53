#include "services/PlatformFaults.h"

#include <string>

#include "platform/Pasteboard.h"

namespace mirvane {
namespace {

constexpr char kNoDisplay[] =
    "No display is available: the X server named by DISPLAY is not running or refuses the helper. "
    "Start the desktop session (or give the helper its DISPLAY), then retry.";
constexpr char kDisplayLost[] =
    "The connection to the display was lost during this request, so its outcome is unknown. "
    "Retry once the desktop is back.";
constexpr char kClipboardOwnerSilent[] =
    "The application that owns the clipboard did not hand its text over in time. "
    "Copy the text again, or retry later.";
constexpr char kClipboardFailed[] = "The clipboard could not be used (the helper's clipboard service failed). Retry.";
constexpr char kAccessibilityUnreachable[] =
    "The accessibility service does not answer (its bus is not running or was restarted), so other "
    "applications' elements cannot be read now. This is not a missing permission: retry in a moment.";
constexpr char kAccessibilityBusRestarted[] =
    "The accessibility bus the helper joined went away (its daemon ended or was restarted), and the helper "
    "cannot join a new one while it runs, so elements cannot be read. This is not a missing permission: start "
    "the helper again to read elements.";
constexpr char kBrowserNotAnswering[] =
    "Google Chrome is running but did not answer in time (it may be stopped or busy). This is not a missing "
    "permission: retry in a moment.";
constexpr char kClipboardNotTaken[] = "The clipboard could not be taken: another application holds on to it. Retry.";

}  // namespace

HelperError errorFor(PlatformFault::Kind kind) {
  switch (kind) {
    case PlatformFault::Kind::noDisplay: return HelperError::failed(kNoDisplay);
    case PlatformFault::Kind::displayLost: return HelperError::failed(kDisplayLost);
    case PlatformFault::Kind::clipboardOwnerSilent: return HelperError::failed(kClipboardOwnerSilent);
    case PlatformFault::Kind::clipboardFailed: return HelperError::failed(kClipboardFailed);
    case PlatformFault::Kind::accessibilityUnreachable: return HelperError::failed(kAccessibilityUnreachable);
    case PlatformFault::Kind::accessibilityBusRestarted:
      return HelperError::failedInThisProcess(kAccessibilityBusRestarted);
    case PlatformFault::Kind::browserNotAnswering: return HelperError::failed(kBrowserNotAnswering);
    case PlatformFault::Kind::clipboardTooLarge:
      return HelperError::failed("The clipboard holds more text than the helper reads (" +
                                 std::to_string(Pasteboard::kMaxTextBytes >> 20) + " MB). Copy a smaller part.");
  }
  return HelperError::failed(kNoDisplay);
}

HelperError clipboardNotTaken() { return HelperError::failed(kClipboardNotTaken); }

Json runWatchingDisplay(DisplayLink& display, const std::function<Json()>& operation) {
  display.beginRequest();
  try {
    Json result = operation();
    if (display.lostDuringRequest()) throw errorFor(PlatformFault::Kind::displayLost);
    return result;
  } catch (const PlatformFault& fault) {
    if (display.lostDuringRequest()) throw errorFor(PlatformFault::Kind::displayLost);
    throw errorFor(fault.kind());
  } catch (...) {
    if (display.lostDuringRequest()) throw errorFor(PlatformFault::Kind::displayLost);
    throw;
  }
}

}  // namespace mirvane
