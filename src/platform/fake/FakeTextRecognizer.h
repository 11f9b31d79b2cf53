#pragma once
// Scripted recognition: the observations a test sets come back for any image, and every call is logged.
#include <optional>

#include "platform/TextRecognizer.h"

namespace mirvane::fake {

class FakeTextRecognizer final : public TextRecognizer {
 public:
  struct Call {
    int imageWidth;
    int imageHeight;
    std::vector<std::string> languages;
  };

  RecognitionOutcome recognize(const Image& image, const std::vector<std::string>& languages) override {
    calls.push_back({image.width, image.height, languages});
    if (error) return RecognitionFailure{*error};
    return RecognizedText{languages, observations};
  }

  std::vector<TextObservation> observations;
  std::optional<std::string> error;  // recognition fails with this description
  std::vector<Call> calls;
};

}  // namespace mirvane::fake
