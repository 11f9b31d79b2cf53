#pragma once
// PNG for the shapes the helper writes and reads most (8-bit RGB and RGBA, not interlaced).
// Compression is most of a capture's time: an image is filtered and compressed in bands of rows,
// on every core at once, and the encoder keeps the last image and its compressed bands, so that a
// capture compresses only the bands that changed since the last one (consecutive screenshots of a
// desktop differ in a few places). The file is the same either way. Decompression is most of a JPEG re-encoding's time: libdeflate's whole-buffer
// decompressor is several times faster than zlib's streaming one. Other shapes are left to the
// general PNG decoder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ImageCodec.h"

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
  // An opaque picture is halved while it is read (each 2x2 block averaged) when `halve(width,
  // height)` says so; `halve` is asked only then.
  bool decode(const std::vector<uint8_t>& file, bool (*sizeAcceptable)(uint32_t, uint32_t), Image& into,
              const std::function<bool(uint32_t, uint32_t)>& halve = {});

 private:
  // A band's compressed bytes, as the last image gave them.
  struct Band {
    std::vector<uint8_t> out;
    size_t used = 0;
    uint32_t adler = 1;  // of the band's filtered rows
    bool valid = false;
  };
  struct Compressor;
  void forgetIfLarge();

  libdeflate_decompressor* decompressor_;
  std::vector<uint8_t> rows_;  // filtered rows as decompressed
  std::vector<uint8_t> pair_;  // two rows as RGBA, to be averaged into one when halving
  Image last_;                 // the image encoded last, which bands_ holds compressed
  std::vector<Band> bands_;
  std::vector<std::unique_ptr<Compressor>> compressors_;  // a z_stream cannot move: each stays where it is made
};

}  // namespace mirvane
