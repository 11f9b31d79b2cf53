#pragma once
// The single object between the JSON-RPC server and the services: it owns one instance of every
// service for the life of the process and maps each method name to one operation.
#include <string>

#include "platform/Platform.h"
#include "rpc/Json.h"
#include "rpc/Params.h"
#include "services/ClipboardService.h"
#include "services/InputService.h"
#include "services/CaptureService.h"
#include "services/OcrService.h"
#include "services/PermissionService.h"
#include "services/RecordService.h"
#include "services/AccessibilityService.h"
#include "services/WindowService.h"
#include "services/AppService.h"
#include "services/BrowserService.h"

namespace mirvane {

class HelperRouter {
 public:
  explicit HelperRouter(Platform platform);
  HelperRouter(const HelperRouter&) = delete;
  HelperRouter& operator=(const HelperRouter&) = delete;

  // The result object of `method`, or a HelperError (methodNotFound for a name outside the table).
  Json dispatch(const std::string& method, const Params& params);

  // The services, named after their area; the method table in HelperRouter.cpp calls into them.
  Platform platform;
  PermissionService permissions;
  InputService input;
  CaptureService capture;
  WindowService windows;
  AccessibilityService accessibility;
  AppService apps;
  OcrService ocr;
  // Browser control's keyboard, bound to the input service once there is one.
  class UnboundKeyboard final : public BrowserKeyboard {
   public:
    void hotkey(const std::string&) override { unavailable(); }
    void keyPress(const std::string&) override { unavailable(); }
    void setPasteboardText(const std::string&) override { unavailable(); }

   private:
    [[noreturn]] static void unavailable();
  } browserKeyboard;
  BrowserService browser;
  RecordService record;
  ClipboardService clipboard;
};

}  // namespace mirvane
