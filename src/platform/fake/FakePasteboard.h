#pragma once
// The clipboard as a slot: its text, or nothing when it holds no text (empty, or an image only).
#include <optional>
#include <string>

#include "platform/Pasteboard.h"

namespace mirvane::fake {

class FakePasteboard final : public Pasteboard {
 public:
  void clearContents() override { text.reset(); }
  bool setString(const std::string& value) override {
    if (refuseWrites) return false;
    text = value;
    return true;
  }
  std::optional<std::string> string() override { return text; }

  std::optional<std::string> text;
  bool refuseWrites = false;
};

}  // namespace mirvane::fake
