#include <gtest/gtest.h>

#include "lanczos.h"

using namespace tessivo;

TEST(Lanczos3, KeepsFlatColourAndAveragesDetail) {
  // A flat colour stays exactly that colour at any size.
  std::vector<uint8_t> flat(512 * 512 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) flat[i] = 46, flat[i + 1] = 101, flat[i + 2] = 253, flat[i + 3] = 255;
  auto out = resize_lanczos3(flat, 512, 512, 128, 128);
  ASSERT_EQ(out.size(), 128u * 128 * 4);
  for (size_t i = 0; i < out.size(); i += 4) ASSERT_EQ(out[i] + 0, 46) << i;
  // A one-pixel checkerboard shrunk by four averages to mid grey, not to aliasing stripes.
  std::vector<uint8_t> checker(64 * 64 * 4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      uint8_t* p = &checker[(y * 64 + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  auto small = resize_lanczos3(checker, 64, 64, 16, 16);
  for (uint32_t y = 2; y < 14; ++y)
    for (uint32_t x = 2; x < 14; ++x) EXPECT_NEAR(small[(y * 16 + x) * 4], 127, 3) << x << "," << y;
  // Enlarging keeps the corners' colours.
  std::vector<uint8_t> two = {255, 0, 0, 255, 0, 0, 255, 255};
  auto wide = resize_lanczos3(two, 2, 1, 8, 1);
  EXPECT_GT(wide[0], 200);
  EXPECT_GT(wide[7 * 4 + 2], 200);
}
