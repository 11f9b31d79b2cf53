#pragma once
// Text recognition in an image file, each piece of text with its box in screen points, so that a
// caller can point the mouse at it. Takes a capture result as its parameters.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "base/Json.h"

namespace mirvane {

// "ocr.recognize"'s arguments, read by its row (which holds the defaults): usually a capture's
// result, whose origin and scale place the image on the screen.
struct OcrRequest {
  std::string imagePath;
  int64_t screenOriginX, screenOriginY;
  double pixelScale;                    // image pixels per point; zero or negative counts as 1
  std::optional<std::string> language;  // English and Korean when absent or empty
};

class OcrService {
 public:
  explicit OcrService(Platform platform) : platform_(platform) {}
  OcrService(const OcrService&) = delete;
  OcrService& operator=(const OcrService&) = delete;

  Json recognize(const OcrRequest& request);

  // A caller's language name as a recognition language ("korean" -> "ko-KR"); unknown names pass unchanged.
  static std::string normalizeLanguage(const std::string& name);

 private:
  Platform platform_;
  Image image_;  // reused across requests
};

}  // namespace mirvane
