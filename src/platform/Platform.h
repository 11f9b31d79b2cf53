#pragma once
// The bundle of platform facilities that services are built with. A backend (the Linux desktop
// or the fake one) owns the facilities; this only refers to them.
#include "platform/Accessibility.h"
#include "platform/AppFolders.h"
#include "platform/BrowserControl.h"
#include "platform/Clock.h"
#include "platform/DisplayLink.h"
#include "platform/EventPoster.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/ProcessIdentity.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/Launcher.h"
#include "platform/ImageCodec.h"
#include "platform/ScreenImages.h"
#include "platform/ScreenRecorder.h"
#include "platform/TextRecognizer.h"

namespace mirvane {

struct Platform {
  Clock& clock;
  Accessibility& accessibility;
  Screens& screens;
  WindowServer& windowServer;
  EventPoster& events;
  Pasteboard& pasteboard;
  Workspace& workspace;
  Permissions& permissions;
  ProcessIdentity& processIdentity;
  AppFolders& appFolders;
  Launcher& launcher;
  BrowserControl& browser;
  ImageCodec& imageCodec;
  ScreenImages& screenImages;
  TextRecognizer& textRecognizer;
  ScreenRecorder& screenRecorder;
  DisplayLink& display;
  // Which desktop backend the facilities speak to, as capabilities.get names it.
  const char* backend = "fake";
};

}  // namespace mirvane
