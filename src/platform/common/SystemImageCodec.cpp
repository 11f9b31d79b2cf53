#include "platform/common/SystemImageCodec.h"

#include <pixman.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "base/SafeFiles.h"

namespace mirvane {
namespace {

// Refuse images whose decoded size would be absurd (a hostile or broken header).
constexpr uint32_t kMaxSide = 1u << 15;
constexpr size_t kMaxPixels = size_t{1} << 27;

struct SpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
struct PixmanUnref {
  void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanUnref>;

// Reads a regular file whole, up to the limit of files read for callers (a file still growing
// past it is refused, not read on).
ImageLoad readWholeFile(const std::string& path, std::vector<uint8_t>& into) {
  InputFile in = openInputFile(path);
  if (in.status == InputOpen::missing) return ImageLoad::notAnImage;
  if (in.status == InputOpen::notRegular) return ImageLoad::notRegularFile;
  if (in.status == InputOpen::tooLarge) return ImageLoad::tooLarge;
  into.resize(static_cast<size_t>(in.size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == into.size()) {
      if (into.size() > static_cast<size_t>(kMaxReadFileBytes)) return ImageLoad::tooLarge;
      into.resize(std::min(into.size() * 2, static_cast<size_t>(kMaxReadFileBytes) + 1));
    }
    const ssize_t n = read(in.file.get(), into.data() + got, into.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ImageLoad::notAnImage;
    }
    got += static_cast<size_t>(n);
  }
  into.resize(got);
  return ImageLoad::decoded;
}

bool sizeAcceptable(uint32_t w, uint32_t h) {
  return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && size_t{w} * h <= kMaxPixels;
}

// Straight alpha (as files store it) to premultiplied (as Image holds it); tells whether all is opaque.
bool premultiply(Image& image) {
  bool opaque = true;
  uint8_t* p = image.pixels.data();
  const size_t n = image.pixels.size();
  for (size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    opaque = false;
    for (int c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>((p[i + c] * a + 127) / 255);
  }
  return opaque;
}

}  // namespace

struct SystemImageCodec::TurboHandles {
  tjhandle compressor = tjInitCompress();
  tjhandle decompressor = tjInitDecompress();
  ~TurboHandles() {
    if (compressor) tjDestroy(compressor);
    if (decompressor) tjDestroy(decompressor);
  }
};

SystemImageCodec::SystemImageCodec() : turbo_(std::make_unique<TurboHandles>()) {}
SystemImageCodec::~SystemImageCodec() = default;

ImageLoad SystemImageCodec::decodeFile(const std::string& path, Image& into) { return decode(path, into, {}); }

ImageLoad SystemImageCodec::decodeFileForScaling(const std::string& path, const ScaleTarget& target, Image& into) {
  bool asked = false;
  const ImageLoad load = decode(path, into, [&](uint32_t width, uint32_t height) {
    asked = true;
    const ScaledSize size = target(static_cast<int>(width), static_cast<int>(height));
    return int64_t{width} >= 2 * int64_t{size.width} && int64_t{height} >= 2 * int64_t{size.height};
  });
  // Read at its own size: the target is still to be told that size.
  if (load == ImageLoad::decoded && !asked) target(into.width, into.height);
  return load;
}

ImageLoad SystemImageCodec::decode(const std::string& path, Image& into,
                                   const std::function<bool(uint32_t, uint32_t)>& halve) {
  const ImageLoad read = readWholeFile(path, file_);
  bool decoded = false;
  if (read == ImageLoad::decoded) {
    static constexpr uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file_.size() >= sizeof kPngMagic && std::memcmp(file_.data(), kPngMagic, sizeof kPngMagic) == 0)
      decoded = decodePng(into, halve);
    else if (file_.size() >= 3 && file_[0] == 0xff && file_[1] == 0xd8 && file_[2] == 0xff)
      decoded = decodeJpeg(into);
  }
  releaseIfLarge(file_);
  if (read != ImageLoad::decoded) return read;
  return decoded ? ImageLoad::decoded : ImageLoad::notAnImage;
}

bool SystemImageCodec::decodePng(Image& into, const std::function<bool(uint32_t, uint32_t)>& halve) {
  if (png_.decode(file_, sizeAcceptable, into, halve)) return true;
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) return false;
  spng_set_png_buffer(ctx.get(), file_.data(), file_.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || !sizeAcceptable(ihdr.width, ihdr.height)) return false;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return false;
  into.reshape(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
  if (size != into.pixels.size()) return false;
  if (spng_decode_image(ctx.get(), into.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return false;
  into.opaque = premultiply(into);
  return true;
}

bool SystemImageCodec::decodeJpeg(Image& into) {
  tjhandle tj = turbo_->decompressor;
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  if (!tj || tjDecompressHeader3(tj, file_.data(), static_cast<unsigned long>(file_.size()), &w, &h, &subsampling,
                                 &colorspace) != 0)
    return false;
  if (!sizeAcceptable(static_cast<uint32_t>(w), static_cast<uint32_t>(h))) return false;
  into.reshape(w, h);
  if (tjDecompress2(tj, file_.data(), static_cast<unsigned long>(file_.size()), into.pixels.data(), w,
                    static_cast<int>(into.stride()), h, TJPF_RGBA, 0) != 0)
    return false;
  into.opaque = true;
  return true;
}

PngWrite SystemImageCodec::writePng(const Image& image, const std::string& path) {
  if (image.width < 1 || image.height < 1) return PngWrite::cannotWrite;
  // Screenshots are large and mostly flat: every row takes the "up" filter, about as small as
  // common tools' files on text and on photos alike, without trying three filters per row.
  if (!png_.encode(image, encoded_)) return PngWrite::cannotWrite;
  const FileWrite written = replaceFileWith(path, encoded_.data(), encoded_.size());
  releaseIfLarge(encoded_);
  switch (written) {
    case FileWrite::written: return PngWrite::written;
    case FileWrite::cannotCreate: return PngWrite::cannotCreate;
    case FileWrite::cannotWrite: break;
  }
  return PngWrite::cannotWrite;
}

std::optional<std::vector<uint8_t>> SystemImageCodec::encodeJpeg(const Image& image, double quality) {
  tjhandle tj = turbo_->compressor;
  if (!tj || image.width < 1 || image.height < 1) return std::nullopt;
  const int q = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Premultiplied colour over a canvas without alpha is colour over black: RGBX simply drops alpha.
  if (tjCompress2(tj, image.pixels.data(), image.width, static_cast<int>(image.stride()), image.height, TJPF_RGBX,
                  &out, &size, TJSAMP_420, q, 0) != 0) {
    tjFree(out);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  return bytes;
}

namespace {

// One bilinear scaling step with pixman (SIMD fast paths for these formats).
bool scaleBilinear(const Image& source, int width, int height, Image& into) {
  into.reshape(width, height);
  into.opaque = source.opaque;
  const pixman_format_code_t format = source.opaque ? PIXMAN_x8b8g8r8 : PIXMAN_a8b8g8r8;
  PixmanImage src(pixman_image_create_bits(format, source.width, source.height,
                                           reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(source.pixels.data())),
                                           static_cast<int>(source.stride())));
  PixmanImage dst(pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height,
                                           reinterpret_cast<uint32_t*>(into.pixels.data()),
                                           static_cast<int>(into.stride())));
  if (!src || !dst) return false;
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(static_cast<double>(source.width) / width),
                              pixman_double_to_fixed(static_cast<double>(source.height) / height));
  pixman_image_set_transform(src.get(), &transform);
  pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
  if (!pixman_image_set_filter(src.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0)) return false;
  // An x8 source reads with alpha 255, so an opaque image stays opaque.
  pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, width, height);
  return true;
}

}  // namespace

bool SystemImageCodec::resample(const Image& source, int width, int height, Image& into) {
  if (source.width < 1 || source.height < 1 || width < 1 || height < 1 || &source == &into) return false;
  // Medium quality, as a mipmap: while an axis shrinks by 2 or more, halve it with a bilinear step
  // of exactly 2:1, whose samples fall between two source pixels and so average each 2x2 block;
  // then one bilinear step for the rest. Every source pixel counts, so thin lines and text do not
  // alias away, at a fraction of the cost of a general convolution.
  const Image* from = &source;
  for (int i = 0; from->width >= 2 * width || from->height >= 2 * height; i ^= 1) {
    const int w = from->width >= 2 * width ? (from->width + 1) / 2 : from->width;
    const int h = from->height >= 2 * height ? (from->height + 1) / 2 : from->height;
    if (!scaleBilinear(*from, w, h, halves_[i])) return false;
    from = &halves_[i];
  }
  const bool scaled = scaleBilinear(*from, width, height, into);
  for (Image& half : halves_) half.releaseIfLarge();
  return scaled;
}

}  // namespace mirvane
