#pragma once
// Image files in and out: decoding, PNG and JPEG encoding, resampling. Real in every backend,
// since it touches no desktop.
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // Gives the buffer back when it is larger than a large screen's frame: reused buffers save page
  // faults on every capture, but one huge image must not stay resident for the life of the process.
  void releaseIfLarge();
  uint8_t* row(int y) { return pixels.data() + stride() * static_cast<size_t>(y); }
  const uint8_t* row(int y) const { return pixels.data() + stride() * static_cast<size_t>(y); }
};

// Buffers up to this size are kept for reuse; larger ones are given back after their request.
// (a 3840 x 2160 frame takes 33 MB).
constexpr size_t kKeptBufferBytes = size_t{40} << 20;
// Gives `buffer`'s memory back when it holds more than kKeptBufferBytes.
template <typename Buffer>
void releaseIfLarge(Buffer& buffer) {
  if (buffer.capacity() * sizeof(typename Buffer::value_type) > kKeptBufferBytes) Buffer().swap(buffer);
}
inline void Image::releaseIfLarge() { mirvane::releaseIfLarge(pixels); }

// Gives the large buffers of a request's images back when the request ends, however it ends.
class ReleaseLargeImages {
 public:
  explicit ReleaseLargeImages(Image& first, Image* second = nullptr) : first_(first), second_(second) {}
  ~ReleaseLargeImages() {
    first_.releaseIfLarge();
    if (second_) second_->releaseIfLarge();
  }
  ReleaseLargeImages(const ReleaseLargeImages&) = delete;
  ReleaseLargeImages& operator=(const ReleaseLargeImages&) = delete;

 private:
  Image& first_;
  Image* second_;
};

// The size a picture of width x height is to be scaled to.
struct ScaledSize {
  int width = 0;
  int height = 0;
};
using ScaleTarget = std::function<ScaledSize(int width, int height)>;

enum class PngWrite { written, cannotCreate, cannotWrite };
// How reading an image file went. Only regular files are read, and none above the size limit of
// files read for callers (kMaxReadFileBytes): a device, a FIFO or the helper's own input would
// otherwise stall the helper, grow without bound, or swallow its requests.
enum class ImageLoad { decoded, notAnImage, notRegularFile, tooLarge };

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  // Reads a PNG or JPEG file into `into`; notAnImage when it is missing, unreadable or not such
  // an image.
  virtual ImageLoad decodeFile(const std::string& path, Image& into) = 0;
  // As decodeFile, for a picture the caller scales next, to the size `target` gives for the
  // file's own size (called once, with that size). While both sides of the picture are at least
  // twice the target's, the codec may halve it as it reads it, averaging each 2x2 block as
  // resample's first step would: the full-size pixels are then never written out.
  virtual ImageLoad decodeFileForScaling(const std::string& path, const ScaleTarget& target, Image& into) = 0;
  // Writes `image` as a PNG file at `path`, replacing the regular file there (a link, device or
  // FIFO there is not written; a new file is readable by its owner alone). cannotCreate when the
  // file cannot be opened for writing, cannotWrite when encoding or writing it fails.
  virtual PngWrite writePng(const Image& image, const std::string& path) = 0;
  // Encodes `image` as a JPEG with the lossy compression quality `quality` (0.0 to 1.0), alpha
  // dropped; nothing when encoding fails.
  virtual std::optional<std::vector<uint8_t>> encodeJpeg(const Image& image, double quality) = 0;
  // Scales `source` to width x height (both at least 1) with medium-quality interpolation
  // (averaging when shrinking); false when it cannot.
  virtual bool resample(const Image& source, int width, int height, Image& into) = 0;
};

}  // namespace mirvane
