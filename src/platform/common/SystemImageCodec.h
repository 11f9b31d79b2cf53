#pragma once
// The image codec on well-kept libraries: zlib (writing) and libdeflate (reading) for the common PNG
// shapes and libspng for the others, libjpeg-turbo for JPEG, pixman for resampling. Scratch buffers live as long as the codec, so repeated requests do not allocate.
#include <memory>

#include "platform/ImageCodec.h"
#include "platform/common/DeflatePng.h"

namespace mirvane {

class SystemImageCodec final : public ImageCodec {
 public:
  SystemImageCodec();
  ~SystemImageCodec() override;
  SystemImageCodec(const SystemImageCodec&) = delete;
  SystemImageCodec& operator=(const SystemImageCodec&) = delete;

  ImageLoad decodeFile(const std::string& path, Image& into) override;
  ImageLoad decodeFileForScaling(const std::string& path, const ScaleTarget& target, Image& into) override;
  PngWrite writePng(const Image& image, const std::string& path) override;
  std::optional<std::vector<uint8_t>> encodeJpeg(const Image& image, double quality) override;
  bool resample(const Image& source, int width, int height, Image& into) override;

 private:
  // Reads the file and decodes it; `halve` as DeflatePng::decode takes it.
  ImageLoad decode(const std::string& path, Image& into, const std::function<bool(uint32_t, uint32_t)>& halve);
  bool decodePng(Image& into, const std::function<bool(uint32_t, uint32_t)>& halve);
  bool decodeJpeg(Image& into);

  std::vector<uint8_t> file_;  // the encoded file being decoded
  std::vector<uint8_t> encoded_;  // the PNG file being written
  DeflatePng png_;
  Image halves_[2];            // the halving steps of a large reduction
  struct TurboHandles;
  std::unique_ptr<TurboHandles> turbo_;
};

}  // namespace mirvane
