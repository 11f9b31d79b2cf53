#pragma once
// Text recognition in an image file, each piece of text with its box in screen points, so that a
// caller can point the mouse at it. Takes a capture result as its parameters.
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"
#include "rpc/Params.h"

namespace mirvane {

class OcrService {
 public:
  explicit OcrService(Platform platform) : platform_(platform) {}
  OcrService(const OcrService&) = delete;
  OcrService& operator=(const OcrService&) = delete;

  // params: imagePath (required), screenOriginX/Y, pixelScale, language.
  Json recognize(const Params& params);

  // A caller's language name as a recognition language ("korean" -> "ko-KR"); unknown names pass unchanged.
  static std::string normalizeLanguage(const std::string& name);

 private:
  Platform platform_;
  Image image_;  // reused across requests
};

}  // namespace mirvane
