#include "platform/common/SystemImageCodec.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ScopedTempDir.h"

namespace mirvane {
namespace {

// An opaque image whose column x is white when `white(x)` holds, else black.
Image columns(int width, int height, bool (*white)(int)) {
  Image image;
  image.reshape(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.row(y) + x * 4;
      p[0] = p[1] = p[2] = white(x) ? 255 : 0;
      p[3] = 255;
    }
  return image;
}

TEST(SystemImageCodecTest, ShrinkingAveragesEverySourcePixel) {
  struct Case {
    const char* name;
    int fromWidth, toWidth;
    bool (*white)(int);
    int expected;  // grey level of every output pixel
  };
  const Case cases[] = {
      // One white column in four: a sampler that skips pixels sees only black (or only white).
      {"4:1, thin lines", 64, 16, [](int x) { return x % 4 == 0; }, 64},
      {"8:1, thin lines", 128, 16, [](int x) { return x % 8 == 3; }, 32},
      {"2880 to 1280, flat", 2880, 1280, [](int) { return true; }, 255},
  };
  SystemImageCodec codec;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image source = columns(c.fromWidth, 18, c.white);
    Image out;
    ASSERT_TRUE(codec.resample(source, c.toWidth, 8, out));
    ASSERT_EQ(out.width, c.toWidth);
    ASSERT_EQ(out.height, 8);
    EXPECT_TRUE(out.opaque);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const uint8_t* p = out.row(y) + x * 4;
        ASSERT_NEAR(p[0], c.expected, 2) << "at " << x << "," << y;
        ASSERT_EQ(p[3], 255);
      }
  }
}

// Straight-alpha pixels with every kind of neighbourhood the PNG filters predict from: gradients,
// noise, flat runs, and alpha from clear to opaque.
std::vector<uint8_t> testPixels(int width, int height, int channels) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
      p[0] = static_cast<uint8_t>(x * 7 + y);
      if (channels >= 3) {  // a grey pixel is its one byte
        p[1] = x < width / 2 ? 200 : static_cast<uint8_t>(noise >> 24);
        p[2] = static_cast<uint8_t>(y * 13);
      }
      if (channels == 4) p[3] = static_cast<uint8_t>((x * 255) / (width - 1));
    }
  return pixels;
}

// Writes a PNG with libspng itself, every row with the one filter given.
void writeWithSpng(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height,
                   uint8_t colourType, int bitDepth, int filter) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  FILE* f = std::fopen(path.c_str(), "wb");
  spng_set_png_file(ctx, f);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, filter);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = static_cast<uint8_t>(bitDepth);
  ihdr.color_type = colourType;
  spng_set_ihdr(ctx, &ihdr);
  ASSERT_EQ(spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  spng_ctx_free(ctx);
  std::fclose(f);
}

// Reads a PNG with libspng as 8-bit straight RGBA.
std::vector<uint8_t> readWithSpng(const std::string& path) {
  spng_ctx* ctx = spng_ctx_new(0);
  FILE* f = std::fopen(path.c_str(), "rb");
  spng_set_png_file(ctx, f);
  size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<uint8_t> out(size);
  EXPECT_EQ(spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  std::fclose(f);
  return out;
}

uint8_t premultiplied(uint8_t colour, uint8_t alpha) { return static_cast<uint8_t>((colour * alpha + 127) / 255); }

TEST(SystemImageCodecTest, PngFilesOfEveryFilterAndShapeDecode) {
  struct Case {
    const char* name;
    uint8_t colourType;
    int channels, bitDepth, filter;
  };
  const Case cases[] = {
      {"RGB none", SPNG_COLOR_TYPE_TRUECOLOR, 3, 8, SPNG_FILTER_CHOICE_NONE},
      {"RGB sub", SPNG_COLOR_TYPE_TRUECOLOR, 3, 8, SPNG_FILTER_CHOICE_SUB},
      {"RGB up", SPNG_COLOR_TYPE_TRUECOLOR, 3, 8, SPNG_FILTER_CHOICE_UP},
      {"RGB average", SPNG_COLOR_TYPE_TRUECOLOR, 3, 8, SPNG_FILTER_CHOICE_AVG},
      {"RGB paeth", SPNG_COLOR_TYPE_TRUECOLOR, 3, 8, SPNG_FILTER_CHOICE_PAETH},
      {"RGBA mixed", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, 8, SPNG_FILTER_CHOICE_ALL},
      {"RGBA paeth", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4, 8, SPNG_FILTER_CHOICE_PAETH},
      {"grey", SPNG_COLOR_TYPE_GRAYSCALE, 1, 8, SPNG_FILTER_CHOICE_ALL},
  };
  testing::ScopedTempDir folder;
  SystemImageCodec codec;
  const int width = 37, height = 23;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file("in.png");
    const std::vector<uint8_t> pixels = testPixels(width, height, c.channels);
    writeWithSpng(path, pixels, width, height, c.colourType, c.bitDepth, c.filter);
    Image image;
    ASSERT_EQ(codec.decodeFile(path, image), ImageLoad::decoded);
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    EXPECT_EQ(image.opaque, c.channels != 4);
    for (int i = 0; i < width * height; ++i) {
      const uint8_t* source = &pixels[static_cast<size_t>(i) * c.channels];
      const uint8_t* got = &image.pixels[static_cast<size_t>(i) * 4];
      const uint8_t alpha = c.channels == 4 ? source[3] : 255;
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(got[k], premultiplied(source[c.channels == 1 ? 0 : k], alpha)) << "pixel " << i << " channel " << k;
      ASSERT_EQ(got[3], alpha) << "pixel " << i;
    }
  }
}

TEST(SystemImageCodecTest, WrittenPngReadsBackWithAnotherDecoder) {
  testing::ScopedTempDir folder;
  SystemImageCodec codec;
  // The large sizes are written in strips side by side, one per core; their rows must join up.
  const struct {
    int width, height;
  } sizes[] = {{41, 19}, {1100, 701}};
  for (const auto [width, height] : sizes) {
    for (bool opaque : {true, false}) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << (opaque ? " opaque" : " with alpha"));
      const std::vector<uint8_t> straight = testPixels(width, height, 4);
      Image image;
      image.reshape(width, height);
      image.opaque = opaque;
      for (size_t i = 0; i < straight.size(); i += 4) {
        const uint8_t alpha = opaque ? 255 : straight[i + 3];
        for (int k = 0; k < 3; ++k) image.pixels[i + k] = premultiplied(straight[i + k], alpha);
        image.pixels[i + 3] = alpha;
      }
      const std::string path = folder.file("out.png");
      ASSERT_EQ(codec.writePng(image, path), PngWrite::written);
      const std::vector<uint8_t> read = readWithSpng(path);
      ASSERT_EQ(read.size(), image.pixels.size());
      for (size_t i = 0; i < read.size(); i += 4) {
        ASSERT_EQ(read[i + 3], image.pixels[i + 3]) << "pixel " << i / 4;
        // Straight alpha from premultiplied colour is exact up to rounding.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(premultiplied(read[i + k], read[i + 3]), image.pixels[i + k]);
      }
      Image again;
      ASSERT_EQ(codec.decodeFile(path, again), ImageLoad::decoded);
      EXPECT_EQ(again.pixels, image.pixels);
      EXPECT_EQ(again.opaque, opaque);
    }
  }
}

TEST(SystemImageCodecTest, APictureReadForScalingIsHalvedOnlyWhileItStaysTwiceTheTarget) {
  testing::ScopedTempDir folder;
  struct Case {
    int width, height;     // of the file
    int targetWidth, targetHeight;
    bool halved;
  };
  const Case cases[] = {{300, 200, 150, 100, true},  {301, 201, 100, 67, true}, {300, 200, 151, 100, false},
                        {300, 200, 150, 101, false}, {41, 19, 41, 19, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth << "x" << c.targetHeight);
    Image image;
    image.reshape(c.width, c.height);
    image.pixels = testPixels(c.width, c.height, 4);
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    SystemImageCodec codec;
    ASSERT_EQ(codec.writePng(image, folder.file("in.png")), PngWrite::written);
    std::vector<std::pair<int, int>> asked;
    Image read;
    ASSERT_EQ(codec.decodeFileForScaling(folder.file("in.png"),
                                         [&](int w, int h) {
                                           asked.emplace_back(w, h);
                                           return ScaledSize{c.targetWidth, c.targetHeight};
                                         },
                                         read),
              ImageLoad::decoded);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{c.width, c.height}})) << "told the file's own size once";
    if (!c.halved) {
      EXPECT_EQ(read.pixels, image.pixels);
      continue;
    }
    ASSERT_EQ(read.width, (c.width + 1) / 2);
    ASSERT_EQ(read.height, (c.height + 1) / 2);
    EXPECT_TRUE(read.opaque);
    for (int y = 0; y < read.height; ++y)
      for (int x = 0; x < read.width; ++x)
        for (int k = 0; k < 4; ++k) {
          // A last odd row or column stands in for its missing neighbour.
          const int x1 = std::min(2 * x + 1, c.width - 1), y1 = std::min(2 * y + 1, c.height - 1);
          const int sum = image.row(2 * y)[8 * x + k] + image.row(2 * y)[4 * x1 + k] + image.row(y1)[8 * x + k] +
                          image.row(y1)[4 * x1 + k];
          ASSERT_EQ(read.row(y)[4 * x + k], (sum + 2) / 4) << x << "," << y << " channel " << k;
        }
  }
}

TEST(SystemImageCodecTest, AnImageWrittenAfterAnotherIsTheFileAFreshWriterMakes) {
  // The writer keeps the last image's compressed bands of rows: only changed bands (a band's
  // first row also reads the row above it) may be compressed again, and the file must not tell.
  testing::ScopedTempDir folder;
  auto fileBytes = [](const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return bytes;
  };
  Image base;
  base.reshape(300, 200);
  base.pixels = testPixels(300, 200, 4);
  for (size_t i = 3; i < base.pixels.size(); i += 4) base.pixels[i] = 255;
  struct Change {
    const char* name;
    int x, y;  // the pixel changed
  };
  const Change changes[] = {{"inside a band", 150, 100}, {"the last row of a band", 7, 31},
                            {"the first row of a band", 299, 32}, {"the image's last row", 0, 199}};
  SystemImageCodec kept;
  ASSERT_EQ(kept.writePng(base, folder.file("base.png")), PngWrite::written);
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    Image changed = base;
    changed.row(c.y)[c.x * 4 + 1] ^= 0x5a;
    for (const Image* image : {&changed, &base}) {
      SystemImageCodec fresh;
      ASSERT_EQ(kept.writePng(*image, folder.file("kept.png")), PngWrite::written);
      ASSERT_EQ(fresh.writePng(*image, folder.file("fresh.png")), PngWrite::written);
      EXPECT_EQ(fileBytes(folder.file("kept.png")), fileBytes(folder.file("fresh.png")));
      Image read;
      ASSERT_EQ(fresh.decodeFile(folder.file("kept.png"), read), ImageLoad::decoded);
      EXPECT_EQ(read.pixels, image->pixels);
    }
  }
  // Another shape of the same size (with alpha now) starts afresh.
  Image translucent = base;
  translucent.opaque = false;
  translucent.row(5)[3] = 0;
  translucent.row(5)[0] = translucent.row(5)[1] = translucent.row(5)[2] = 0;
  ASSERT_EQ(kept.writePng(translucent, folder.file("kept.png")), PngWrite::written);
  EXPECT_EQ(readWithSpng(folder.file("kept.png")), translucent.pixels);
}

}  // namespace
}  // namespace mirvane
