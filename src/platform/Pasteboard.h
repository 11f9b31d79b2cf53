#pragma once
// The system clipboard, plain text only. Text is UTF-8.
#include <cstddef>
#include <optional>
#include <string>

namespace mirvane {

class Pasteboard {
 public:
  // The most text a read takes from another owner (in bytes).
  static constexpr size_t kMaxTextBytes = size_t{16} << 20;

  virtual ~Pasteboard() = default;

  // Empties the clipboard: every kind of content on it (text, images, files) is dropped and the
  // helper becomes its owner, holding nothing.
  virtual void clearContents() = 0;
  // Puts `text` on the clipboard as its plain text; false when the platform refused it. The text
  // is the clipboard's to keep (moved in by a caller that has no more use for it).
  virtual bool setString(std::string text) = 0;
  // The clipboard's plain text, or nothing when it holds no text (empty, or only other kinds).
  // Throws PlatformFault when there is no clipboard to ask, or its owner does not hand over
  // its text within a few seconds or within kMaxTextBytes.
  virtual std::optional<std::string> string() = 0;
};

}  // namespace mirvane
