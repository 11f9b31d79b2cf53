#pragma once
// Runs one AppleScript and turns its failures into the helper's errors: a refusal to automate
// Chrome becomes the Automation permission error, anything else a plain failure.
#include <string>

#include "platform/AppleScript.h"

namespace mirvane {

class AppleScriptRunner {
 public:
  explicit AppleScriptRunner(AppleScript& appleScript) : appleScript_(appleScript) {}
  // The script's result as text ("" when it has none), or a HelperError.
  std::string run(const std::string& source);

 private:
  AppleScript& appleScript_;
};

}  // namespace mirvane
