#pragma once
// PNG for the shapes the helper writes and reads most (8-bit RGB and RGBA, not interlaced) on
// libdeflate's whole-buffer compressor and decompressor, several times faster than zlib's
// streaming ones: PNG compression is most of a capture's time and decompression most of a JPEG
// re-encoding's. Other shapes are left to the general PNG decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ImageCodec.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace mirvane {

class DeflatePng {
 public:
  DeflatePng();
  ~DeflatePng();
  DeflatePng(const DeflatePng&) = delete;
  DeflatePng& operator=(const DeflatePng&) = delete;

  // The whole PNG file of `image` (RGB when it is opaque, else RGBA with straight alpha; every
  // row with the "up" filter) into `file`; false when it cannot be compressed.
  bool encode(const Image& image, std::vector<uint8_t>& file);

  // Decodes a PNG file of 8-bit RGB or RGBA, not interlaced and without a transparency chunk,
  // into premultiplied `into`, if `sizeAcceptable(width, height)`. False for any other file,
  // which the general decoder may still read.
  bool decode(const std::vector<uint8_t>& file, bool (*sizeAcceptable)(uint32_t, uint32_t), Image& into);

 private:
  libdeflate_compressor* compressor_;
  libdeflate_decompressor* decompressor_;
  std::vector<uint8_t> rows_;  // filtered rows, as compressed or as decompressed
};

}  // namespace mirvane
