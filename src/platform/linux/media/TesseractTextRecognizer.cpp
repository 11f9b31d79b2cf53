#include "platform/linux/media/TesseractTextRecognizer.h"

#include <memory>
#include <string_view>

#include "base/Cancellation.h"
#include "platform/linux/media/TesseractLibrary.h"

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

// What the engine's monitor hands back to us once per word: the work that may be cancelled.
struct Watch {
  const TesseractLibrary* tess;
  ETEXT_DESC* monitor;
  const Cancellation* work;
};

// Called by the engine between words on the recognising thread: true stops it. It reports the
// engine's percentage on the way, since it must return to the engine rather than throw.
bool stopRecognition(void* watched, int /*words*/) {
  const auto* watch = static_cast<const Watch*>(watched);
  if (watch->work->cancelled()) return true;
  watch->work->report(watch->tess->monitorProgress(watch->monitor), 100);
  return false;
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto end = s.find_last_not_of(" \t\r\n");
  s.erase(end == std::string::npos ? 0 : end + 1);
  const auto begin = s.find_first_not_of(" \t\r\n");
  return begin == std::string::npos ? std::string() : s.substr(begin);
}

}  // namespace

TesseractTextRecognizer::~TesseractTextRecognizer() {
  if (engines_.empty()) return;
  const auto& tess = TesseractLibrary::get();
  for (const auto& [models, engine] : engines_) tess.destroy(engine);
}

tesseract::TessBaseAPI* TesseractTextRecognizer::engineFor(const std::vector<std::string>& languages) {
  std::string models;
  for (const auto& language : languages) models += (models.empty() ? "" : "+") + modelFor(language);
  if (auto known = engines_.find(models); known != engines_.end()) return known->second;

  const auto& tess = TesseractLibrary::get();
  tesseract::TessBaseAPI* engine = tess.create();
  if (tess.init(engine, nullptr, models.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    tess.destroy(engine);
    throw RecognitionError("Recognition languages are not installed: Tesseract models " + models +
                           " were not found");
  }
  tess.setVariable(engine, "debug_file", "/dev/null");  // the engine's chatter must not reach our streams
  tess.setPageSegMode(engine, kSegmentation);
  engines_.emplace(models, engine);
  return engine;
}

RecognitionOutcome TesseractTextRecognizer::recognize(const Image& image, const std::vector<std::string>& languages) {
  try {
    return recognizeOrRaise(image, languages);
  } catch (const RecognitionError& e) {
    return RecognitionFailure{e.what()};
  }
}

RecognizedText TesseractTextRecognizer::recognizeOrRaise(const Image& image, const std::vector<std::string>& languages) {
  if (image.width < 1 || image.height < 1) throw RecognitionError("The image has no pixels");
  tesseract::TessBaseAPI* engine = engineFor(languages);
  const auto& tess = TesseractLibrary::get();
  tess.setImage(engine, image.pixels.data(), image.width, image.height, 4, static_cast<int>(image.stride()));
  tess.setSourceResolution(engine, kScreenDpi);
  // Work that may be cancelled is watched word by word; other work runs to its end.
  std::unique_ptr<ETEXT_DESC, decltype(tess.deleteMonitor)> monitor(nullptr, tess.deleteMonitor);
  Watch watch{&tess, nullptr, Cancellation::current()};
  if (watch.work) {
    monitor.reset(tess.createMonitor());
    watch.monitor = monitor.get();
    tess.setCancelFunc(monitor.get(), stopRecognition);
    tess.setCancelThis(monitor.get(), &watch);
  }
  const int failed = tess.recognize(engine, monitor.get());
  if (watch.work && watch.work->cancelled()) {
    tess.clear(engine);
    checkpoint();  // throws WorkCancelled: what was recognised is incomplete
  }
  if (failed != 0) {
    tess.clear(engine);
    throw RecognitionError("Text recognition failed");
  }
  RecognizedText result{languages, {}};
  const double w = image.width, h = image.height;
  if (tesseract::ResultIterator* it = tess.getIterator(engine)) {
    do {
      char* text = tess.text(it, tesseract::RIL_TEXTLINE);
      std::string line = trimmed(text);
      tess.deleteText(text);
      int left, top, right, bottom;
      if (line.empty() || !tess.boundingBox(tess.pageIterator(it), tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
        continue;
      result.observations.push_back({std::move(line), left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h});
    } while (tess.next(it, tesseract::RIL_TEXTLINE));
    tess.deleteIterator(it);
  }
  tess.clear(engine);
  return result;
}

}  // namespace mirvane::linux_backend
