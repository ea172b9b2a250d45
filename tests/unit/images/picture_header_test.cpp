// The size a picture's header declares, and the refusal of one that would take gigabytes to decode.
#include "images/picture_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "images/backgrounds.h"
#include "images/images.h"
#include "unit/db/db_test_support.h"
#include "unit/images/picture_bytes.h"

using namespace tessivo;
using namespace tessivo::images;
using namespace tessivo::testing;
namespace fs = std::filesystem;

namespace {

std::string le16_bytes(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le24_bytes(uint32_t v) { return le16_bytes(v) + static_cast<char>(v >> 16); }
std::string le32_bytes(uint32_t v) { return le16_bytes(v) + le16_bytes(v >> 16); }

std::string webp(const std::string& chunk, const std::string& data) {
  const std::string body = "WEBP" + chunk + le32_bytes(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + le32_bytes(static_cast<uint32_t>(body.size())) + body;
}

std::string jpeg_segment(unsigned char marker, const std::string& data) {
  const uint32_t length = static_cast<uint32_t>(data.size()) + 2;
  return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)} + data;
}

// A JPEG with metadata before its frame header (marker `sof`), then the scan.
std::string jpeg(unsigned char sof, uint32_t width, uint32_t height) {
  const std::string frame = std::string("\x08", 1) + be32_bytes(height << 16 | width).substr(0, 4) + "\x01\x01\x11\x00";
  return std::string("\xff\xd8", 2) + jpeg_segment(0xe0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)) +
         jpeg_segment(0xe1, "Exif" + std::string(3000, 'x')) + jpeg_segment(0xc4, std::string(20, '\0')) +
         jpeg_segment(sof, frame) + jpeg_segment(0xda, std::string(8, '\0'));
}

class PictureFile : public ::testing::Test {
 protected:
  TempDataHome home;
  fs::path sources = home.root() / "fotos";

  void SetUp() override { fs::create_directories(sources); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = sources / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::optional<PictureSize> size_of(const std::string& bytes) {
    const int fd = ::open(write("cabecalho", bytes).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto size = read_picture_size(fd);
    ::close(fd);
    return size;
  }
};

}  // namespace

TEST_F(PictureFile, SizeFromEachFormatsHeader) {
  const std::string vp8_frame = std::string("\x10\x02\x00\x9d\x01\x2a", 6) + le16_bytes(640) + le16_bytes(480) +
                                std::string(10, '\0');
  const std::string vp8l = "\x2f" + le32_bytes((16000 - 1) | (9000 - 1) << 14) + std::string(10, '\0');
  const std::string vp8x = std::string(4, '\0') + le24_bytes(30000 - 1) + le24_bytes(20000 - 1);
  std::string png = png_declaring(20000, 20000);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::pair<uint32_t, uint32_t>> size;
  } cases[] = {
      {"png", png, std::pair{20000u, 20000u}},
      {"png cut in its IHDR", png.substr(0, 20), std::nullopt},
      {"png without IHDR first", std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("tEXt", std::string(20, 'a')), std::nullopt},
      {"baseline jpeg after its metadata", jpeg(0xc0, 1920, 1080), std::pair{1920u, 1080u}},
      {"progressive jpeg", jpeg(0xc2, 40000, 30000), std::pair{40000u, 30000u}},
      {"jpeg whose scan comes before a frame", std::string("\xff\xd8", 2) + jpeg_segment(0xda, std::string(8, '\0')), std::nullopt},
      {"jpeg cut in its metadata", jpeg(0xc0, 1920, 1080).substr(0, 100), std::nullopt},
      {"webp lossy", webp("VP8 ", vp8_frame), std::pair{640u, 480u}},
      {"webp lossless", webp("VP8L", vp8l), std::pair{16000u, 9000u}},
      {"webp extended", webp("VP8X", vp8x), std::pair{30000u, 20000u}},
      {"webp of another chunk", webp("ALPH", std::string(20, '\0')), std::nullopt},
      {"no picture", "pixels", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = size_of(c.bytes);
    ASSERT_EQ(got.has_value(), c.size.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(std::pair(got->width, got->height), *c.size) << c.name;
    }
  }
}

TEST_F(PictureFile, AddingAPictureOfTooManyPixelsIsRefused) {
  const fs::path bomb = write("bomba.png", png_declaring(20000, 20000));
  const fs::path limit = write("limite.png", png_declaring(12000, 10000));  // 120 megapixels exactly
  const fs::path plain = write("texto.png", "pixels");                      // no header: as before, copied
  ASSERT_LT(fs::file_size(bomb), 100u);

  auto imported = import_images({limit.string(), plain.string(), bomb.string()});
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->refused.size(), 1u);
  EXPECT_EQ(imported->refused[0].reason, "Imagem muito grande: '" + bomb.string() + "', 20000 × 20000 pixels. Máximo 120 megapixels.");
  auto listed = list_images();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 2u);

  auto background = save_projection_background(bomb.string());
  ASSERT_FALSE(background);
  EXPECT_EQ(background.error(), "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels.");
  EXPECT_FALSE(fs::exists(home.data_dir() / "backgrounds") && !fs::is_empty(home.data_dir() / "backgrounds"));
  auto clock = save_clock_background(bomb.string());
  ASSERT_FALSE(clock);
  EXPECT_EQ(clock.error(), "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels.");
  EXPECT_TRUE(save_projection_background(limit.string()));
}
