#pragma once
// Text recognition with the Tesseract engine, at text-line level. One engine per language set is
// loaded on first use and kept for the life of the helper, since loading the models costs more
// than recognising a screenful.
#include <map>
#include <string>

#include "platform/TextRecognizer.h"

namespace tesseract {
class TessBaseAPI;
}

namespace mirvane::linux_backend {

class TesseractTextRecognizer final : public TextRecognizer {
 public:
  TesseractTextRecognizer() = default;
  ~TesseractTextRecognizer() override;
  TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
  TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

  RecognitionOutcome recognize(const Image& image, const std::vector<std::string>& languages) override;

 private:
  // Raises RecognitionError.
  RecognizedText recognizeOrRaise(const Image& image, const std::vector<std::string>& languages);
  tesseract::TessBaseAPI* engineFor(const std::vector<std::string>& languages);

  std::map<std::string, tesseract::TessBaseAPI*> engines_;  // by Tesseract language string
};

}  // namespace mirvane::linux_backend
