#pragma once
// The single object between the JSON-RPC server and the services: it owns one instance of every
// service for the life of the process and maps each method name to one operation.
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"
#include "rpc/Dispatcher.h"
#include "rpc/Params.h"
#include "services/ClipboardService.h"
#include "services/InputService.h"
#include "services/CaptureService.h"
#include "services/OcrService.h"
#include "services/PermissionService.h"
#include "services/RecordService.h"
#include "services/HoverService.h"
#include "services/accessibility/AccessibilityService.h"
#include "services/WindowService.h"
#include "services/WindowArranger.h"
#include "services/AppService.h"
#include "services/browser/BrowserService.h"

namespace mirvane {

// Who the router answers: the parent that starts `serve` speaks a fixed set of methods; an agent
// talking MCP also gets the tools only the MCP front end offers.
enum class Audience { parent, agent };

class HelperRouter final : public Dispatcher {
 public:
  explicit HelperRouter(Platform platform, Audience audience = Audience::parent);
  HelperRouter(const HelperRouter&) = delete;
  HelperRouter& operator=(const HelperRouter&) = delete;

  // The result object of `method`, or a HelperError (methodNotFound for a name outside the table,
  // or a row its audience is not offered).
  Json dispatch(const std::string& method, const Params& params) override;

  // The services, named after their area; the method table in HelperRouter.cpp calls into them.
  Platform platform;
  PermissionService permissions;
  InputService input;
  // Declared before the services that hold references to them, so that those are built first.
  WindowService windows;
  WindowArranger arranger;
  CaptureService capture;
  AccessibilityService accessibility;
  AppService apps;
  OcrService ocr;
  ClipboardService clipboard;
  // Browser control presses keys through the input service and fills the clipboard through its service.
  class RoutedKeyboard final : public BrowserKeyboard {
   public:
    RoutedKeyboard(InputService& input, ClipboardService& clipboard) : input_(input), clipboard_(clipboard) {}
    void hotkey(const std::string& keys) override { input_.hotkey(keys); }
    void keyPress(const std::string& key) override { input_.keyPress(key); }
    void setPasteboardText(const std::string& text) override { clipboard_.setText(text); }

   private:
    InputService& input_;
    ClipboardService& clipboard_;
  } browserKeyboard;
  BrowserService browser;
  RecordService record;
  HoverService hover;

 private:
  Audience audience_;
};

}  // namespace mirvane
