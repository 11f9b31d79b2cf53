#include "platform/common/DeflatePng.h"

#include <libdeflate.h>
#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/common/Strips.h"

namespace mirvane {
namespace {

// zlib's fastest level: on filtered screenshots (long flat runs) it is faster than libdeflate's
// fastest, and its files are about a tenth larger than those of the usual screenshot tools.
constexpr int kCompressionLevel = 1;
constexpr int kWindowBits = 15, kMemLevel = 8;
// A zlib stream's header for a 32 KB window at the fastest level.
constexpr uint8_t kZlibHeader[] = {0x78, 0x01};
constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kFilterUp = 2;
constexpr uint8_t kColourRgb = 2, kColourRgba = 6;
// Row buffers up to this size stay for the next image; a larger one is given back after use.
constexpr size_t kKeptBytes = size_t{64} << 20;
// Rows per band: each band is compressed on its own, so that the bands of the screen that did not
// change since the last capture keep their compressed bytes (and the others are shared by cores).
constexpr size_t kBandRows = 32;

void releaseIfLarge(std::vector<uint8_t>& buffer) {
  if (buffer.capacity() > kKeptBytes) std::vector<uint8_t>().swap(buffer);
}

void putBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

uint32_t bigEndian(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

// Frames the `size` bytes already at `file[at + 8]` as a chunk: length and type before, CRC after.
void frameChunk(std::vector<uint8_t>& file, size_t at, const char type[4], size_t size) {
  putBigEndian(&file[at], static_cast<uint32_t>(size));
  std::memcpy(&file[at + 4], type, 4);
  putBigEndian(&file[at + 8 + size], libdeflate_crc32(0, &file[at + 4], size + 4));
}

// A function built twice, for AVX2 and for the baseline, picked when the program loads. Not under
// ThreadSanitizer: the picking code would be instrumented and runs before the sanitizer's runtime
// is up, so that build would crash as it loads; it keeps the baseline version.
#if defined(__SANITIZE_THREAD__)
#define MIRVANE_AVX2_CLONES
#else
#define MIRVANE_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// An opaque row as PNG stores it (RGB) minus the row above (the "Up" filter), in one pass straight
// from the image's RGBA pixels: screenshots are opaque, and this pass is a fifth of encoding them.
// Dropping every fourth byte takes byte shuffles that the baseline instruction set lacks, so the
// pass also comes in an AVX2 version, picked when the program loads.
MIRVANE_AVX2_CLONES void upFilteredOpaqueRow(const uint8_t* __restrict src, const uint8_t* __restrict above,
                                             int width, uint8_t* __restrict out) {
  if (!above) {
    for (int x = 0; x < width; ++x) {
      out[3 * x] = src[4 * x];
      out[3 * x + 1] = src[4 * x + 1];
      out[3 * x + 2] = src[4 * x + 2];
    }
    return;
  }
  for (int x = 0; x < width; ++x) {
    out[3 * x] = static_cast<uint8_t>(src[4 * x] - above[4 * x]);
    out[3 * x + 1] = static_cast<uint8_t>(src[4 * x + 1] - above[4 * x + 1]);
    out[3 * x + 2] = static_cast<uint8_t>(src[4 * x + 2] - above[4 * x + 2]);
  }
}

// A translucent image's rows (premultiplied RGBA) as PNG stores them: RGBA with straight alpha.
void storedRow(const Image& image, int y, uint8_t* out) {
  const uint8_t* src = image.row(y);
  for (int x = 0; x < image.width; ++x, src += 4, out += 4) {
    const unsigned a = src[3];
    for (int c = 0; c < 3; ++c) out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (src[c] * 255u + a / 2) / a));
    out[3] = src[3];
  }
}

#ifndef __SSE2__
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}
#endif

// The "up" filter undone: every byte plus the byte above, in AVX2 where the processor has it.
MIRVANE_AVX2_CLONES void addRow(uint8_t* __restrict row, const uint8_t* __restrict prior, size_t size) {
  for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

#ifdef __SSE2__
// The filters that predict from the pixel to the left depend on the row's previous result: they
// are undone a pixel at a time, all of a pixel's channels at once (SSE2 is in every x86-64).
template <int Bpp>
__m128i loadPixel(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, Bpp);
  return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <int Bpp>
void storePixel(uint8_t* p, __m128i v) {
  const uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &bits, Bpp);
}

// Paeth's choice among left (a), above (b) and above-left (c), per byte: the one nearest to
// a + b - c, ties going to a, then b.
inline __attribute__((always_inline)) __m128i paethPredictor(__m128i a8, __m128i b8, __m128i c8) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_unpacklo_epi8(a8, zero), b = _mm_unpacklo_epi8(b8, zero), c = _mm_unpacklo_epi8(c8, zero);
  auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(pa0), pb = abs16(pb0), pc = abs16(_mm_add_epi16(pa0, pb0));
  const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
  auto choose = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  __m128i nearest = choose(_mm_cmpeq_epi16(smallest, pb), b, c);
  nearest = choose(_mm_cmpeq_epi16(smallest, pa), a, nearest);
  return _mm_packus_epi16(nearest, nearest);
}

// Adds predict(left, above, above-left) to each pixel of the row, left to right.
template <int Bpp, class Predict>
void unfilterPixels(uint8_t* row, const uint8_t* prior, size_t size, Predict predict) {
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (size_t i = 0; i < size; i += Bpp) {
    const __m128i b = loadPixel<Bpp>(prior + i);
    a = _mm_add_epi8(loadPixel<Bpp>(row + i), predict(a, b, c));
    storePixel<Bpp>(row + i, a);
    c = b;
  }
}
#endif

// Undoes one row's filter in place; `prior` is the row above, already unfiltered (zeros for the
// first row). False for an unknown filter type.
template <int Bpp>
bool unfilter(uint8_t type, uint8_t* row, const uint8_t* prior, size_t size) {
  switch (type) {
    case 0:
      return true;
    case 1:
#ifdef __SSE2__
      unfilterPixels<Bpp>(row, prior, size, [](__m128i a, __m128i, __m128i) { return a; });
#else
      for (size_t i = Bpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - Bpp]);
#endif
      return true;
    case 2:
      addRow(row, prior, size);
      return true;
    case 3:
#ifdef __SSE2__
      unfilterPixels<Bpp>(row, prior, size, [](__m128i a, __m128i b, __m128i) {
        // (a + b) / 2 rounded down: the rounded-up average less the bit the rounding added.
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
      });
#else
      for (size_t i = 0; i < Bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
      for (size_t i = Bpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - Bpp] + prior[i]) >> 1));
#endif
      return true;
    case 4:
#ifdef __SSE2__
      unfilterPixels<Bpp>(row, prior, size, [](__m128i a, __m128i b, __m128i c) { return paethPredictor(a, b, c); });
#else
      for (size_t i = 0; i < Bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      for (size_t i = Bpp; i < size; ++i)
        row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - Bpp], prior[i], prior[i - Bpp]));
#endif
      return true;
    default:
      return false;
  }
}

// An RGB row as opaque RGBA: the reverse of upFilteredOpaqueRow's byte shuffle. The byte shuffle
// instruction it takes (SSSE3) is not in every x86-64, so it is used when the processor has it.
#ifdef __SSE2__
__attribute__((target("ssse3"))) void opaqueRowShuffled(const uint8_t* __restrict rgb, int width,
                                                        uint8_t* __restrict out) {
  int x = 0;
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  // Four pixels from sixteen bytes read, of which twelve are used: the last pixels go one by one.
  for (; x + 6 <= width; x += 4) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_shuffle_epi8(in, spread), alpha));
  }
  for (; x < width; ++x) {
    out[4 * x] = rgb[3 * x];
    out[4 * x + 1] = rgb[3 * x + 1];
    out[4 * x + 2] = rgb[3 * x + 2];
    out[4 * x + 3] = 255;
  }
}

#endif

void opaqueRow(const uint8_t* __restrict rgb, int width, uint8_t* __restrict out) {
#ifdef __SSE2__
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles) return opaqueRowShuffled(rgb, width, out);
#endif
  for (int x = 0; x < width; ++x) {
    out[4 * x] = rgb[3 * x];
    out[4 * x + 1] = rgb[3 * x + 1];
    out[4 * x + 2] = rgb[3 * x + 2];
    out[4 * x + 3] = 255;
  }
}

// One row of 2x2 block averages from two RGBA rows of 2 * width pixels.
void averageBlocks(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* out) {
  int x = 0;
#ifdef __SSE2__
  // Two blocks at a time: four pixels of each row, summed in 16-bit lanes.
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  for (; x + 2 <= width; x += 2) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8 * x));
    const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
    __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                                      _mm_add_epi16(right, _mm_srli_si128(right, 8)));
    sums = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(sums, sums));
  }
#endif
  for (; x < width; ++x)
    for (int c = 0; c < 4; ++c)
      out[4 * x + c] = static_cast<uint8_t>(
          (top[8 * x + c] + top[8 * x + 4 + c] + bottom[8 * x + c] + bottom[8 * x + 4 + c] + 2) >> 2);
}

// Unfilters the RGB rows of `rows` (width x height) and writes them into `into` halved: each 2x2
// block averaged, a last odd row or column counted twice. Two rows at a time go through `pair`.
bool unfilterHalvedInto(std::vector<uint8_t>& rows, int width, int height, std::vector<uint8_t>& pair, Image& into) {
  const size_t size = static_cast<size_t>(width) * 3;
  const int halfWidth = (width + 1) / 2;
  const size_t pairRow = static_cast<size_t>(halfWidth) * 8;
  pair.resize(2 * pairRow);
  into.reshape(halfWidth, (height + 1) / 2);
  into.opaque = true;
  std::vector<uint8_t> zeros(size, 0);
  const uint8_t* prior = zeros.data();
  for (int y = 0; y < height; ++y) {
    uint8_t* line = rows.data() + static_cast<size_t>(y) * (size + 1);
    if (!unfilter<3>(line[0], line + 1, prior, size)) return false;
    prior = line + 1;
    uint8_t* rgba = pair.data() + (y & 1) * pairRow;
    opaqueRow(line + 1, width, rgba);
    if (width & 1) std::memcpy(rgba + 4 * width, rgba + 4 * (width - 1), 4);
    if ((y & 1) || y + 1 == height) averageBlocks(pair.data(), rgba, halfWidth, into.row(y / 2));
  }
  return true;
}

// Unfilters every row of `rows` and writes the pixels into `into`, premultiplying alpha.
template <int Bpp>
bool unfilterInto(std::vector<uint8_t>& rows, Image& into) {
  const size_t size = static_cast<size_t>(into.width) * Bpp;
  std::vector<uint8_t> zeros(size, 0);
  const uint8_t* prior = zeros.data();
  bool opaque = true;
  for (int y = 0; y < into.height; ++y) {
    uint8_t* line = rows.data() + static_cast<size_t>(y) * (size + 1);
    uint8_t* row = line + 1;
    if (!unfilter<Bpp>(line[0], row, prior, size)) return false;
    prior = row;
    uint8_t* out = into.row(y);
    if constexpr (Bpp == 3) {
      opaqueRow(row, into.width, out);
    } else {
      for (int x = 0; x < into.width; ++x, row += Bpp, out += 4) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
        const unsigned a = row[3];
        out[3] = row[3];
        if (a != 255) {
          opaque = false;
          for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((row[c] * a + 127) / 255);
        }
      }
    }
  }
  into.opaque = opaque;
  return true;
}

// Rows [first, last) of `image` as PNG stores them (filter byte, then the row minus the row above)
// at `out`. The row above `first` is read from the image, so strips can be filtered side by side.
void filterRows(const Image& image, int first, int last, uint8_t* out) {
  const size_t size = static_cast<size_t>(image.width) * (image.opaque ? 3 : 4);
  std::vector<uint8_t> above, current;
  if (!image.opaque) {
    above.assign(size, 0);
    current.resize(size);
    if (first > 0) storedRow(image, first - 1, above.data());
  }
  for (int y = first; y < last; ++y, out += size + 1) {
    out[0] = kFilterUp;
    if (image.opaque) {
      upFilteredOpaqueRow(image.row(y), y > 0 ? image.row(y - 1) : nullptr, image.width, out + 1);
      continue;
    }
    storedRow(image, y, current.data());
    for (size_t i = 0; i < size; ++i) out[1 + i] = static_cast<uint8_t>(current[i] - above[i]);
    above.swap(current);
  }
}

}  // namespace

// One worker's compressor, kept for the next image: zlib's state is a few hundred KB that would
// otherwise be allocated and faulted in on every capture.
struct DeflatePng::Compressor {
  z_stream stream{};
  bool ready = false;
  std::vector<uint8_t> rows;  // one band's filtered rows

  ~Compressor() {
    if (ready) deflateEnd(&stream);
  }

  // Compresses `size` bytes at `in` into `band` as raw deflate blocks. A band that is not the
  // last ends with a sync flush: its blocks stop on a byte boundary and the next band's follow.
  bool compress(const uint8_t* in, size_t size, bool last, Band& band) {
    if (!ready) {
      if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, -kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
      ready = true;
    } else if (deflateReset(&stream) != Z_OK) {
      return false;
    }
    band.adler = libdeflate_adler32(1, in, size);
    // deflateBound does not count the sync flush's empty stored block.
    const size_t bound = deflateBound(&stream, size) + 16;
    if (band.out.size() < bound) band.out.resize(bound);
    stream.next_in = const_cast<uint8_t*>(in);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = band.out.data();
    stream.avail_out = static_cast<uInt>(band.out.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.used = stream.total_out;
    return (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
  }
};

DeflatePng::DeflatePng() : decompressor_(libdeflate_alloc_decompressor()) {}

DeflatePng::~DeflatePng() {
  if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

bool DeflatePng::encode(const Image& image, std::vector<uint8_t>& file) {
  if (image.width < 1 || image.height < 1) return false;
  const size_t rowBytes = static_cast<size_t>(image.width) * (image.opaque ? 3 : 4) + 1;
  const size_t rows = static_cast<size_t>(image.height), bandCount = (rows + kBandRows - 1) / kBandRows;
  auto firstRow = [&](size_t i) { return static_cast<int>(std::min(rows, i * kBandRows)); };

  // A band is compressed again only when its pixels or the row above it (its first row's filter
  // reads it) differ from the last image's.
  const bool sameShape = last_.width == image.width && last_.height == image.height && last_.opaque == image.opaque &&
                         bands_.size() == bandCount;
  if (!sameShape) bands_.assign(bandCount, Band{});
  std::vector<size_t> changed;
  for (size_t i = 0; i < bandCount; ++i) {
    const int from = std::max(0, firstRow(i) - 1), to = firstRow(i + 1);
    if (!sameShape || !bands_[i].valid ||
        std::memcmp(image.row(from), last_.row(from), static_cast<size_t>(to - from) * image.stride()) != 0)
      changed.push_back(i);
  }

  const size_t workers = std::min(changed.size(), stripCount(changed.size() * kBandRows * rowBytes, changed.size()));
  while (compressors_.size() < workers) compressors_.push_back(std::make_unique<Compressor>());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  runStrips(workers, [&](size_t worker) {
    Compressor& z = *compressors_[worker];
    for (size_t k; (k = next++) < changed.size();) {
      const size_t i = changed[k];
      const int first = firstRow(i), last = firstRow(i + 1);
      const size_t size = static_cast<size_t>(last - first) * rowBytes;
      if (z.rows.size() < size) z.rows.resize(size);
      filterRows(image, first, last, z.rows.data());
      bands_[i].valid = z.compress(z.rows.data(), size, i + 1 == bandCount, bands_[i]);
      if (!bands_[i].valid) failed = true;
    }
  });
  if (failed) return false;
  // What was compressed is kept beside the pixels it came from.
  if (!sameShape) {
    last_ = image;
  } else {
    for (size_t i : changed)
      std::memcpy(last_.row(firstRow(i)), image.row(firstRow(i)),
                  static_cast<size_t>(firstRow(i + 1) - firstRow(i)) * image.stride());
  }

  size_t idatSize = sizeof kZlibHeader + 4;
  uint32_t adler = 1;
  for (size_t i = 0; i < bandCount; ++i) {
    idatSize += bands_[i].used;
    adler = static_cast<uint32_t>(
        adler32_combine(adler, bands_[i].adler, static_cast<z_off_t>(firstRow(i + 1) - firstRow(i)) * rowBytes));
  }
  const size_t ihdrAt = sizeof kSignature, idatAt = ihdrAt + 12 + 13, iendAt = idatAt + 12 + idatSize;
  file.resize(iendAt + 12);
  std::memcpy(file.data(), kSignature, sizeof kSignature);
  uint8_t* ihdr = &file[ihdrAt + 8];
  putBigEndian(ihdr, static_cast<uint32_t>(image.width));
  putBigEndian(ihdr + 4, static_cast<uint32_t>(image.height));
  ihdr[8] = 8;  // bits per sample
  ihdr[9] = image.opaque ? kColourRgb : kColourRgba;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, not interlaced
  frameChunk(file, ihdrAt, "IHDR", 13);
  uint8_t* at = &file[idatAt + 8];
  at = std::copy(std::begin(kZlibHeader), std::end(kZlibHeader), at);
  for (size_t i = 0; i < bandCount; ++i) at = std::copy_n(bands_[i].out.begin(), bands_[i].used, at);
  putBigEndian(at, adler);
  frameChunk(file, idatAt, "IDAT", idatSize);
  frameChunk(file, iendAt, "IEND", 0);
  forgetIfLarge();
  return true;
}

void DeflatePng::forgetIfLarge() {
  // An image larger than a large screen is not kept for the next one: its pixels and bands would
  // stay resident for the life of the process.
  if (last_.pixels.size() <= kKeptBytes) return;
  last_ = Image{};
  bands_.clear();
  for (auto& z : compressors_) std::vector<uint8_t>().swap(z->rows);
}

bool DeflatePng::decode(const std::vector<uint8_t>& file, bool (*sizeAcceptable)(uint32_t, uint32_t), Image& into,
                        const std::function<bool(uint32_t, uint32_t)>& halve) {
  if (!decompressor_ || file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
    return false;
  uint32_t width = 0, height = 0;
  int bpp = 0;
  std::vector<uint8_t> idat;
  bool ended = false;
  for (size_t at = sizeof kSignature; !ended;) {
    if (file.size() - at < 12) return false;
    const size_t length = bigEndian(&file[at]);
    if (length > file.size() - at - 12) return false;
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = &file[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length != 13 || bpp != 0) return false;
      width = bigEndian(data);
      height = bigEndian(data + 4);
      if (data[8] != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
      if (data[9] == kColourRgb) bpp = 3;
      else if (data[9] == kColourRgba) bpp = 4;
      else return false;
      if (!sizeAcceptable(width, height)) return false;
    } else if (bpp == 0) {
      return false;  // IHDR must come first
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      idat.insert(idat.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (std::memcmp(type, "tRNS", 4) == 0 || !(type[0] & 0x20)) {
      return false;  // a colour key, or a critical chunk this reader does not know
    }
    at += 12 + length;
  }
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(bpp);
  rows_.resize(static_cast<size_t>(height) * (size + 1));
  bool decoded = libdeflate_zlib_decompress(decompressor_, idat.data(), idat.size(), rows_.data(), rows_.size(),
                                            nullptr) == LIBDEFLATE_SUCCESS;
  if (decoded && bpp == 3 && halve && halve(width, height)) {
    decoded = unfilterHalvedInto(rows_, static_cast<int>(width), static_cast<int>(height), pair_, into);
  } else if (decoded) {
    into.reshape(static_cast<int>(width), static_cast<int>(height));
    decoded = bpp == 3 ? unfilterInto<3>(rows_, into) : unfilterInto<4>(rows_, into);
  }
  releaseIfLarge(rows_);
  return decoded;
}

}  // namespace mirvane
