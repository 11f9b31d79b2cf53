#pragma once
// Text recognition in an image: one observation per line of text, with the best candidate's
// string and its box.
#include <string>
#include <variant>
#include <vector>

#include "platform/ImageCodec.h"

namespace mirvane {

struct TextObservation {
  std::string text;  // the best candidate, UTF-8
  // The box normalised to the image (0 to 1), origin at the image's bottom-left corner, y up.
  double minX = 0;
  double minY = 0;
  double width = 0;
  double height = 0;
};

struct RecognizedText {
  std::vector<std::string> languages;  // the recognition languages as the recognizer reports them once set
  std::vector<TextObservation> observations;  // in the recognizer's reading order
};

// A recognition that could not run (a language the recognizer lacks, an engine failure); its
// message is the recognizer's own description.
struct RecognitionFailure {
  std::string message;
};
// The text found, or why none could be looked for.
using RecognitionOutcome = std::variant<RecognizedText, RecognitionFailure>;

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Recognises text in `image` at the accurate level with language correction, in the given
  // recognition languages (codes such as "en-US", "ko-KR"), in order of preference.
  // A recognition run under a Cancellation stops within a word or so of being cancelled and throws
  // WorkCancelled, reporting its progress meanwhile.
  virtual RecognitionOutcome recognize(const Image& image, const std::vector<std::string>& languages) = 0;
};

}  // namespace mirvane
