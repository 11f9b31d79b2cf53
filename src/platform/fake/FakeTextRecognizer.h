#pragma once
// Scripted recognition: the observations a test sets come back for any image, and every call is
// logged. A recognition may take time on the clock, word by word, stopping between two words
// when its work is cancelled, as the engine does.
#include <functional>
#include <optional>

#include "base/Cancellation.h"
#include "platform/Clock.h"
#include "platform/TextRecognizer.h"

namespace mirvane::fake {

class FakeTextRecognizer final : public TextRecognizer {
 public:
  explicit FakeTextRecognizer(Clock& clock) : clock_(clock) {}

  struct Call {
    int imageWidth;
    int imageHeight;
    std::vector<std::string> languages;
  };

  RecognitionOutcome recognize(const Image& image, const std::vector<std::string>& languages) override {
    calls.push_back({image.width, image.height, languages});
    if (error) return RecognitionFailure{*error};
    wordsRead = 0;
    for (int64_t word = 0; word < words; ++word) {
      if (beforeWord) beforeWord(word);
      checkpoint(word, words);
      clock_.sleepMillis(millisPerWord);
      ++wordsRead;
    }
    return RecognizedText{languages, observations};
  }

  std::vector<TextObservation> observations;
  std::optional<std::string> error;  // recognition fails with this description
  std::vector<Call> calls;
  int64_t words = 0;          // how many words a recognition reads, one after the other
  int64_t millisPerWord = 0;  // on the clock
  std::function<void(int64_t word)> beforeWord;  // what happens meanwhile (a cancellation arriving)
  int64_t wordsRead = 0;      // by the last recognition

 private:
  Clock& clock_;
};

}  // namespace mirvane::fake
