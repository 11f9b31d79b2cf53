#pragma once
// The clipboard as a slot: its text, or nothing when it holds no text (empty, or an image only).
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/Pasteboard.h"
#include "platform/PlatformFault.h"

namespace mirvane::fake {

class FakePasteboard final : public Pasteboard {
 public:
  void clearContents() override { text.reset(); }
  bool setString(std::string value) override {
    if (refuseWrites || refusedTexts.count(value)) return false;
    text = std::move(value);
    return true;
  }
  std::optional<std::string> string() override {
    if (ownerSilent) throw PlatformFault(PlatformFault::Kind::clipboardOwnerSilent);
    return text;
  }

  std::optional<std::string> text;
  bool refuseWrites = false;
  // Texts the clipboard refuses to take (the others it takes).
  std::set<std::string> refusedTexts;
  // The clipboard's owner does not hand its text over.
  bool ownerSilent = false;
};

}  // namespace mirvane::fake
