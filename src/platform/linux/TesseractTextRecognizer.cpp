#include "platform/linux/TesseractTextRecognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <string_view>

namespace mirvane::linux_backend {
namespace {

// Recognition languages and the Tesseract models that stand for them.
struct LanguageModel {
  std::string_view language;
  std::string_view model;
};
constexpr LanguageModel kModels[] = {
    {"en-US", "eng"}, {"ko-KR", "kor"}, {"ja-JP", "jpn"}, {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"},
};

// Screenshots mix headings, buttons and labels at odd places: sparse-text segmentation finds
// short UI words that the page layout analysis of the default mode drops, Korean ones above all.
constexpr tesseract::PageSegMode kSegmentation = tesseract::PSM_SPARSE_TEXT;
// Screen pixels are about 96 per inch; telling the engine so keeps it from guessing (and warning).
constexpr int kScreenDpi = 96;

std::string modelFor(const std::string& language) {
  for (const auto& m : kModels)
    if (m.language == language) return std::string(m.model);
  throw RecognitionError("Unsupported recognition language: " + language);
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto end = s.find_last_not_of(" \t\r\n");
  s.erase(end == std::string::npos ? 0 : end + 1);
  const auto begin = s.find_first_not_of(" \t\r\n");
  return begin == std::string::npos ? std::string() : s.substr(begin);
}

}  // namespace

TesseractTextRecognizer::TesseractTextRecognizer() {
  // The engine's OpenMP threads make it several times slower on small machines, and requests are
  // served one at a time anyway: every parallel region runs on the calling thread alone.
  omp_set_max_active_levels(0);
  omp_set_num_threads(1);
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

tesseract::TessBaseAPI& TesseractTextRecognizer::engineFor(const std::vector<std::string>& languages) {
  std::string models;
  for (const auto& language : languages) models += (models.empty() ? "" : "+") + modelFor(language);
  auto& engine = engines_[models];
  if (!engine) {
    auto fresh = std::make_unique<tesseract::TessBaseAPI>();
    if (fresh->Init(nullptr, models.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      engines_.erase(models);
      throw RecognitionError("Recognition languages are not installed: Tesseract models " + models +
                             " were not found");
    }
    fresh->SetVariable("debug_file", "/dev/null");  // the engine's chatter must not reach our streams
    fresh->SetPageSegMode(kSegmentation);
    engine = std::move(fresh);
  }
  return *engine;
}

RecognizedText TesseractTextRecognizer::recognize(const Image& image, const std::vector<std::string>& languages) {
  if (image.width < 1 || image.height < 1) throw RecognitionError("The image has no pixels");
  tesseract::TessBaseAPI& engine = engineFor(languages);
  engine.SetImage(image.pixels.data(), image.width, image.height, 4, static_cast<int>(image.stride()));
  engine.SetSourceResolution(kScreenDpi);
  if (engine.Recognize(nullptr) != 0) {
    engine.Clear();
    throw RecognitionError("Text recognition failed");
  }
  RecognizedText result{languages, {}};
  std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  const double w = image.width, h = image.height;
  if (it) {
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      std::string line = trimmed(text.get());
      int left, top, right, bottom;
      if (line.empty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      result.observations.push_back({std::move(line), left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h});
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  engine.Clear();
  return result;
}

}  // namespace mirvane::linux_backend
