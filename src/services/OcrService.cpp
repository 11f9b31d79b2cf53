#include "services/OcrService.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <variant>

#include "rpc/HelperError.h"
#include "base/Text.h"
#include "services/Box.h"
#include "services/CaptureFolder.h"

namespace mirvane {
namespace {

constexpr char kCannotLoadImage[] = "Unable to load image for OCR";
constexpr char kPixelScaleTooSmall[] = "pixelScale is too small: pass the capture result's pixelScale";

const std::vector<std::string> kDefaultLanguages = {"en-US", "ko-KR"};

struct LanguageName {
  std::string_view name;
  std::string_view language;
};
constexpr LanguageName kLanguageNames[] = {
    {"ko", "ko-KR"},      {"kr", "ko-KR"}, {"korean", "ko-KR"}, {"en", "en-US"},      {"english", "en-US"},
    {"ja", "ja-JP"},      {"jp", "ja-JP"}, {"japanese", "ja-JP"}, {"zh", "zh-Hans"},  {"zh-cn", "zh-Hans"},
    {"chinese", "zh-Hans"}, {"zh-tw", "zh-Hant"},
};

// Halves away from zero, refusing what leaves the integer range.
int64_t roundToInt(double v) {
  const double r = std::round(v);
  if (!std::isfinite(r) || std::fabs(r) >= 9.0e18) throw HelperError::invalidParams(kPixelScaleTooSmall);
  return static_cast<int64_t>(r);
}

// Zero or negative counts as 1.0, as an absent scale does.
double usablePixelScale(double s) { return s > 0 && std::isfinite(s) ? s : 1.0; }

}  // namespace

std::string OcrService::normalizeLanguage(const std::string& name) {
  const std::string key = text::lower(text::trim(name));
  for (const auto& entry : kLanguageNames)
    if (entry.name == key) return std::string(entry.language);
  return name;
}

Json OcrService::recognize(const OcrRequest& request) {
  const std::string& path = request.imagePath;
  const int64_t originX = clampedCoordinate(request.screenOriginX);
  const int64_t originY = clampedCoordinate(request.screenOriginY);
  const double s = usablePixelScale(request.pixelScale);
  const std::string language = request.language.value_or("");

  ReleaseLargeImages release(image_);
  const ImageLoad load = platform_.imageCodec.decodeFile(path, image_);
  if (load != ImageLoad::decoded) throw HelperError::failed(imageLoadFailure(kCannotLoadImage, load));
  const auto languages = language.empty() ? kDefaultLanguages : std::vector<std::string>{normalizeLanguage(language)};
  // A recognition that could not run is answered in the recognizer's own words.
  RecognitionOutcome outcome = platform_.textRecognizer.recognize(image_, languages);
  if (const auto* failure = std::get_if<RecognitionFailure>(&outcome)) throw HelperError::cannotRun(failure->message);
  const RecognizedText& recognized = std::get<RecognizedText>(outcome);

  const double w = image_.width, h = image_.height;
  Json words = Json::array();
  for (const auto& o : recognized.observations) {
    const int64_t x = originX + roundToInt(o.minX * w / s);
    const int64_t y = originY + roundToInt((1.0 - (o.minY + o.height)) * h / s);
    const int64_t bw = std::max<int64_t>(roundToInt(o.width * w / s), 1);
    const int64_t bh = std::max<int64_t>(roundToInt(o.height * h / s), 1);
    const Json box{{"x", x}, {"y", y}, {"left", x}, {"top", y}, {"width", bw}, {"height", bh}};
    words.push_back(Json{{"text", o.text},
                         {"bbox", box},
                         {"bboxScreen", box},
                         {"centerScreenX", x + bw / 2},
                         {"centerScreenY", y + bh / 2}});
  }
  const auto count = words.size();
  return Json{{"words", std::move(words)}, {"pixelScale", s}, {"language", recognized.languages}, {"count", count}};
}

}  // namespace mirvane
