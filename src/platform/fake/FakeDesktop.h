#pragma once
// The fake desktop: a complete backend that keeps its state as plain data a test sets and reads.
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeApplications.h"
#include "platform/fake/FakeBrowser.h"
#include "platform/common/SystemImageCodec.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeDisplayLink.h"
#include "platform/fake/FakeEventPoster.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePermissions.h"
#include "platform/fake/FakeProcessIdentity.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/FakeScreenImages.h"
#include "platform/fake/FakeScreenRecorder.h"
#include "platform/fake/FakeTextRecognizer.h"

namespace mirvane::fake {


class FakeDesktop {
 public:
  FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // The facilities as services see them; valid while this desktop lives.
  Platform platform();

  FakeClock clock;
  FakeAccessibility accessibility{clock};
  FakeScreens screens;
  FakeWindowServer windowServer;
  FakeWorkspace workspace{clock, windowServer};
  FakePermissions permissions;
  FakeProcessIdentity processIdentity;
  FakeAppFolders appFolders;
  FakeLauncher launcher{clock};
  FakeBrowser browser;
  FakeEventPoster events{clock};
  FakePasteboard pasteboard;
  SystemImageCodec imageCodec;  // the real codec: files are real in tests too
  FakeScreenImages screenImages{imageCodec, clock};
  FakeTextRecognizer textRecognizer{clock};
  FakeScreenRecorder screenRecorder;
  FakeDisplayLink display;
};

}  // namespace mirvane::fake
