#pragma once
// The real desktop on Linux: X11 for displays, windows, input and pixels, and the other
// system services each facility names. Connections open lazily, on the first request that needs them.
#include "platform/Platform.h"
#include "platform/common/SystemClock.h"
#include "platform/common/SystemImageCodec.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/EwmhReader.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/apps/LinuxProcessIdentity.h"
#include "platform/linux/browser/DevToolsBrowser.h"
#include "platform/linux/apps/DesktopEntries.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11EventPoster.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/linux/x11/X11Screens.h"
#include "platform/linux/x11/X11WindowServer.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/media/FfmpegScreenRecorder.h"
#include "platform/linux/media/TesseractTextRecognizer.h"
#include "platform/linux/x11/RootSpace.h"
#include "platform/linux/x11/X11ScreenImages.h"

namespace mirvane::linux_backend {


class LinuxDesktop {
 public:
  LinuxDesktop();
  ~LinuxDesktop();
  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;

  Platform platform();

 private:
  X11Connection x11_;
  SystemClock clock_;
  EwmhReader ewmh_{x11_};
  RootSpace rootSpace_{ewmh_};
  AtspiAccessibility accessibility_{ewmh_, rootSpace_};
  X11Screens screens_{ewmh_, rootSpace_};
  X11WindowServer windowServer_{ewmh_, rootSpace_};
  X11Workspace workspace_{ewmh_};
  LinuxPermissions permissions_{ewmh_};
  LinuxProcessIdentity processIdentity_;
  DesktopEntryFolders appFolders_;
  DesktopEntryLauncher launcher_{ewmh_};
  DevToolsBrowser browser_;
  X11EventPoster events_{x11_, rootSpace_};
  X11Pasteboard pasteboard_{x11_};
  SystemImageCodec imageCodec_;
  X11ScreenImages screenImages_{x11_, rootSpace_, imageCodec_};
  TesseractTextRecognizer textRecognizer_;
  FfmpegScreenRecorder screenRecorder_{x11_};
};

}  // namespace mirvane::linux_backend
