#pragma once
// Image files in and out: decoding, PNG and JPEG encoding, resampling. Real in every backend,
// since it touches no desktop.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane {

// Pixels in memory: 8-bit R, G, B, A per pixel, rows top to bottom without padding, colour
// premultiplied by alpha. An Image that is filled again keeps its buffer, so a reused one
// allocates (and page-faults) once.
struct Image {
  int width = 0;
  int height = 0;
  bool opaque = true;  // every alpha is 255, so writers may leave the alpha channel out
  std::vector<uint8_t> pixels;

  void reshape(int w, int h) {
    width = w;
    height = h;
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  }
  size_t stride() const { return static_cast<size_t>(width) * 4; }
  uint8_t* row(int y) { return pixels.data() + stride() * static_cast<size_t>(y); }
  const uint8_t* row(int y) const { return pixels.data() + stride() * static_cast<size_t>(y); }
};

enum class PngWrite { written, cannotCreate, cannotWrite };

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  // Reads a PNG or JPEG file into `into`; false when it is missing, unreadable or not such an image.
  virtual bool decodeFile(const std::string& path, Image& into) = 0;
  // Writes `image` as a PNG file at `path`, replacing any file there. cannotCreate when the file
  // cannot be opened for writing, cannotWrite when encoding or writing it fails.
  virtual PngWrite writePng(const Image& image, const std::string& path) = 0;
  // Encodes `image` as a JPEG with the lossy compression quality `quality` (0.0 to 1.0), alpha
  // dropped; nothing when encoding fails.
  virtual std::optional<std::vector<uint8_t>> encodeJpeg(const Image& image, double quality) = 0;
  // Scales `source` to width x height (both at least 1) with medium-quality interpolation
  // (averaging when shrinking); false when it cannot.
  virtual bool resample(const Image& source, int width, int height, Image& into) = 0;
};

}  // namespace mirvane
