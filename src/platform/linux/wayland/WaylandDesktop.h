#pragma once
// The real desktop on a wlroots compositor (sway and others): Wayland protocols for displays,
// windows, input, pixels and the clipboard, sway's IPC for window boxes and stacking, and the same
// accessibility, browser, application and media facilities as the X11 desktop. The screen
// recorder is fed the compositor's screen copies, which it cannot grab by itself.
#include "platform/Platform.h"
#include "platform/common/SystemClock.h"
#include "platform/common/SystemImageCodec.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/apps/DesktopEntries.h"
#include "platform/linux/apps/LinuxProcessIdentity.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/browser/DevToolsBrowser.h"
#include "platform/linux/media/FfmpegScreenRecorder.h"
#include "platform/linux/media/TesseractTextRecognizer.h"
#include "platform/linux/wayland/WaylandAccessibility.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandEventPoster.h"
#include "platform/linux/wayland/WaylandFrameFeed.h"
#include "platform/linux/wayland/WaylandPasteboard.h"
#include "platform/linux/wayland/WaylandScreenImages.h"
#include "platform/linux/wayland/WaylandScreens.h"
#include "platform/linux/wayland/WaylandWindowList.h"
#include "platform/linux/wayland/WaylandWindows.h"
#include "platform/linux/x11/EwmhReader.h"
#include "platform/linux/x11/RootSpace.h"
#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

// Screen capture is the screen copy protocol's: allowed when the compositor offers it. Browser
// automation consent is the X11 desktop's (the DevTools endpoint decides).
class WaylandPermissions final : public Permissions {
 public:
  WaylandPermissions(WaylandConnection& wayland, LinuxPermissions& browsers) : wayland_(wayland), browsers_(browsers) {}
  bool screenCaptureAllowed() override { return wayland_.require().screencopy() != nullptr; }
  void requestScreenCaptureAccess() override {}
  void requestShareableContent(std::function<void()> completed) override { completed(); }
  int automationConsent(const std::string& bundleIdentifier, bool askUserIfNeeded) override {
    return browsers_.automationConsent(bundleIdentifier, askUserIfNeeded);
  }

 private:
  WaylandConnection& wayland_;
  LinuxPermissions& browsers_;
};

class WaylandDesktop {
 public:
  WaylandDesktop();
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  Platform platform();

 private:
  WaylandConnection wayland_;
  SystemClock clock_;
  // The X side of the shared facilities: an X display, when there is one, is Xwayland's.
  X11Connection x11_;
  EwmhReader ewmh_{x11_};
  RootSpace rootSpace_{ewmh_};
  AtspiAccessibility atspi_{ewmh_, rootSpace_};
  WaylandWindowList windowList_{wayland_};
  WaylandEventPoster events_{wayland_};
  WaylandAccessibility accessibility_{atspi_, windowList_};
  WaylandScreens screens_{wayland_, events_};
  WaylandWindowServer windowServer_{windowList_};
  X11Workspace starter_{ewmh_};
  WaylandWorkspace workspace_{windowList_, starter_};
  LinuxPermissions browserConsent_{ewmh_};
  WaylandPermissions permissions_{wayland_, browserConsent_};
  LinuxProcessIdentity processIdentity_;
  DesktopEntryFolders appFolders_;
  DesktopEntryLauncher launcher_{ewmh_};
  DevToolsBrowser browser_;
  WaylandPasteboard pasteboard_{wayland_};
  SystemImageCodec imageCodec_;
  WaylandScreenImages screenImages_;
  TesseractTextRecognizer textRecognizer_;
  FfmpegScreenRecorder screenRecorder_{[](std::string& error) { return WaylandFrameFeed::open(error); }};
};

}  // namespace mirvane::linux_backend
