#include "platform/common/SystemImageCodec.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mirvane
