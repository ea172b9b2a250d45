// The size a picture's header declares, and the refusal of one that would take gigabytes to decode.
#include "images/picture_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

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

// A fresh fixture is built for each test, so every test starts from its own temporary data home,
// with a separate folder beside the program's data for the pictures a user would pick.
class PictureFile : public ::testing::Test {
 protected:
  TempDataHome home;
  // Initialised from `home`, so it has to stay declared after it: members are built in declaration
  // order.
  fs::path sources = home.root() / "fotos";

  // An ofstream does not create parent folders, so the folder must exist before the first `write`.
  void SetUp() override { fs::create_directories(sources); }

  // The stream is a temporary that is flushed and closed at the end of its statement, so whoever
  // opens the returned path reads all the bytes. Writing the same name again replaces the earlier
  // content.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = sources / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Goes through a real descriptor, as `read_picture_size` takes one. The file name has no
  // extension, so only the bytes can decide the answer. A failed open is an EXPECT because ASSERT
  // macros cannot be used in a function that returns a value.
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
  // A VP8 key frame: a 3-byte tag, the start code 9d 01 2a, then width and height as 16-bit
  // little-endian numbers. The length 6 is spelled out because the literal holds a zero byte that
  // would otherwise end it.
  const std::string vp8_frame = std::string("\x10\x02\x00\x9d\x01\x2a", 6) + le16_bytes(640) + le16_bytes(480) +
                                std::string(10, '\0');
  // After the 0x2f signature, VP8L packs width - 1 in the low 14 bits and height - 1 in the next
  // 14: 15999 | 8999 << 14 for 16000 × 9000.
  const std::string vp8l = "\x2f" + le32_bytes((16000 - 1) | (9000 - 1) << 14) + std::string(10, '\0');
  // VP8X has 4 bytes of flags and reserved bits, then width - 1 and height - 1 in 24 bits each, so
  // 30000 is stored as 29999.
  const std::string vp8x = std::string(4, '\0') + le24_bytes(30000 - 1) + le24_bytes(20000 - 1);
  std::string png = png_declaring(20000, 20000);
  // `nullopt` marks bytes that must yield no size. The cut PNG keeps 20 bytes: 8 of signature, 4
  // of chunk length, 4 of chunk type and 4 of width, so it ends just before the height.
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
      {"jpeg after 1100 comments", jpeg_after_comments(23000, 23000, 1100, 5600), std::pair{23000u, 23000u}},
      {"jpeg after 20000 empty comments", jpeg_after_comments(640, 480, 20000, 0), std::pair{640u, 480u}},
      {"animated webp", animated_webp(6000, 6000, 10), std::pair{6000u, 6000u}},
      {"animated png", apng(4000, 4000, 20), std::pair{4000u, 4000u}},
      {"bmp", bmp(23000, 23000), std::nullopt},
      {"no picture", "pixels", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = size_of(c.bytes);
    // Stops the test on a mismatch, so that `*c.size` below is read only when both sides hold a
    // size.
    ASSERT_EQ(got.has_value(), c.size.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(std::pair(got->width, got->height), *c.size) << c.name;
    }
  }
}

TEST_F(PictureFile, EveryFrameOfAnAnimationCounts) {
  const std::string small = animated_webp(6000, 6000, 10);
  ASSERT_EQ(small.size(), 524u);  // the attack's own file: a few hundred bytes, 360 megapixels decoded
  // A still picture counts as one frame, as does an animation with a single frame, so width ×
  // height × frames works for all of them. The still WebP stores 99 and 99, which means 100 × 100.
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t frames;
  } cases[] = {
      {"webp", small, 10},
      {"webp of one frame", animated_webp(6000, 6000, 1), 1},
      {"png", apng(4000, 4000, 40), 40},
      {"still webp", webp("VP8X", std::string(4, '\0') + le24_bytes(99) + le24_bytes(99)), 1},
  };
  for (const Case& c : cases) {
    const auto got = size_of(c.bytes);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->frames, c.frames) << c.name;
  }
}

TEST_F(PictureFile, AddingAPictureOfTooManyPixelsIsRefused) {
  const fs::path bomb = write("bomba.png", png_declaring(20000, 20000));
  const fs::path limit = write("limite.png", png_declaring(12000, 10000));  // 120 megapixels exactly
  // The file holds little more than its header, so the refusal has to come from the declared 400
  // megapixels and not from the file's size.
  ASSERT_LT(fs::file_size(bomb), 100u);

  // One refused picture does not fail the whole import: the call succeeds and lists the refusal
  // beside the pictures it took.
  auto imported = import_images({limit.string(), limit.string(), bomb.string()});
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->refused.size(), 1u);
  EXPECT_EQ(imported->refused[0].reason, "Imagem muito grande: '" + bomb.string() + "', 20000 × 20000 pixels. Máximo 120 megapixels.");
  auto listed = list_images();
  ASSERT_TRUE(listed) << listed.error();
  // The same source given twice is stored as two pictures, and the refused one leaves no entry.
  EXPECT_EQ(listed->size(), 2u);

  auto background = save_projection_background(bomb.string());
  ASSERT_FALSE(background);
  EXPECT_EQ(background.error(), "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels.");
  // The folder may be absent or present but empty; both mean that nothing was stored.
  EXPECT_FALSE(fs::exists(home.data_dir() / "backgrounds") && !fs::is_empty(home.data_dir() / "backgrounds"));
  auto clock = save_clock_background(bomb.string());
  ASSERT_FALSE(clock);
  EXPECT_EQ(clock.error(), "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels.");
  // Exactly 120 megapixels is still accepted, so the limit is inclusive here as it is in the
  // import.
  EXPECT_TRUE(save_projection_background(limit.string()));
}

// Each hostile file of the attack, through each command that adds a picture: refused with its reason, and
// nothing of it stored.
TEST_F(PictureFile, WhatIsNoPictureOrTooLargeIsRefusedWhereAPictureIsAdded) {
  // The animations have frames that would pass alone: 6000 × 6000 is 36 megapixels, but 10 frames
  // make 360. The JPEG of many scans has 100 megapixels, under the pixel limit, so it reaches the
  // separate bound on scans.
  struct Case {
    std::string name;
    std::string bytes;
    std::string import_error;  // {} is the path
    // Shared by the projection and the clock background, whose messages do not name the path.
    std::string background_error;
  } cases[] = {
      {"falso.png", "isto é um texto, não uma imagem", "'{}' não é uma imagem PNG, JPEG ou WebP.",
       "O arquivo não é uma imagem PNG, JPEG ou WebP."},
      {"bitmap.png", bmp(23000, 23000), "'{}' não é uma imagem PNG, JPEG ou WebP.",
       "O arquivo não é uma imagem PNG, JPEG ou WebP."},
      {"comentada.jpg", jpeg_after_comments(23000, 23000, 1100, 5600),
       "Imagem muito grande: '{}', 23000 × 23000 pixels. Máximo 120 megapixels.",
       "Imagem muito grande: 23000 × 23000 pixels. Máximo 120 megapixels."},
      {"animada.webp", animated_webp(6000, 6000, 10),
       "Imagem muito grande: '{}', 6000 × 6000 pixels em 10 quadros. Máximo 120 megapixels.",
       "Imagem muito grande: 6000 × 6000 pixels em 10 quadros. Máximo 120 megapixels."},
      {"animada.png", apng(4000, 4000, 20),
       "Imagem muito grande: '{}', 4000 × 4000 pixels em 20 quadros. Máximo 120 megapixels.",
       "Imagem muito grande: 4000 × 4000 pixels em 20 quadros. Máximo 120 megapixels."},
      {"vazia.jpg", "", "'{}' não é uma imagem PNG, JPEG ou WebP.", "O arquivo não é uma imagem PNG, JPEG ou WebP."},
      {"varreduras.jpg", jpeg_with_scans(10000, 10000, 3000),
       "A imagem '{}' pede trabalho demais para decodificar: 3000 varreduras de 10000 × 10000 pixels. Máximo 24 "
       "varreduras nesse tamanho.",
       "A imagem pede trabalho demais para decodificar: 3000 varreduras de 10000 × 10000 pixels. Máximo 24 "
       "varreduras nesse tamanho."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = write(c.name, c.bytes);
    auto imported = import_images({p.string()});
    ASSERT_TRUE(imported) << imported.error();
    ASSERT_EQ(imported->refused.size(), 1u);
    // The format text comes from the table at run time, so fmt needs `runtime` to skip its
    // compile-time check. The path fills the `{}`.
    EXPECT_EQ(imported->refused[0].reason, fmt::format(fmt::runtime(c.import_error), p.string()));
    auto background = save_projection_background(p.string());
    ASSERT_FALSE(background);
    EXPECT_EQ(background.error(), c.background_error);
    auto clock = save_clock_background(p.string());
    ASSERT_FALSE(clock);
    EXPECT_EQ(clock.error(), c.background_error);
  }
  // Checked once after all the cases, so anything left behind by one of them shows up here.
  auto listed = list_images();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_FALSE(fs::exists(home.data_dir() / "backgrounds") && !fs::is_empty(home.data_dir() / "backgrounds"));
  EXPECT_FALSE(fs::exists(home.data_dir() / "clock-bg.png") || fs::exists(home.data_dir() / "clock-bg.jpg"));

  // What the pages read besides pictures still reads; what looks like a picture must be one.
  const fs::path recording = write("louvor.mp3", "ID3\x03 audio");
  // A bitmap under a recording's name: its .mp3 ending must not carry it through.
  const fs::path disguised = write("louvor2.mp3", bmp(23000, 23000));
  const fs::path text = write("falso.png", "texto");
  // Only the first element spells out `std::pair`: the list's type is deduced from it, and the
  // braced ones convert to that type.
  for (auto [file, passes] : {std::pair{recording, true}, {disguised, false}, {text, false},
                              {write("boa.png", png_declaring(10, 10)), true}}) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(check_page_file(fd, file.string()).ok(), passes) << file;
    ::close(fd);
  }
}

// A JPEG's scans are counted past their data, to the file's end: each is a pass of the decoder over the whole
// picture, so the number a picture of its size may hold is bounded.
TEST_F(PictureFile, AJpegsScansAreCountedAndBoundedByItsSize) {
  // `nullopt` means the file is no JPEG, which differs from a count. Cutting the last 2 bytes
  // removes the end marker, and the 12 scans before it must still be counted. With a second
  // picture appended, only the first one's 3 scans count.
  struct Counted {
    const char* name;
    std::string bytes;
    std::optional<uint32_t> scans;
  } counted[] = {
      {"one scan", jpeg_with_scans(640, 480, 1), 1},
      {"a scan repeated", jpeg_with_scans(640, 480, 3000), 3000},
      {"a lone scan header at the end", jpeg(0xc0, 640, 480), 1},
      {"no end marker", jpeg_with_scans(640, 480, 12).substr(0, jpeg_with_scans(640, 480, 12).size() - 2), 12},
      {"no JPEG", png_declaring(640, 480), std::nullopt},
      // As cameras write a second, smaller picture after the first one's end: the decoder stops at the end.
      {"a picture after the end", jpeg_with_scans(640, 480, 3) + jpeg_after_comments(320, 240, 20, 5000), 3},
  };
  for (const Counted& c : counted) {
    const int fd = ::open(write("contada.jpg", c.bytes).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(count_jpeg_scans(fd), c.scans) << c.name;
    ::close(fd);
  }

  // The large sizes meet at the same work: 100 megapixels × 24 scans and 120 megapixels × 20 scans
  // are both 2.4 billion pixels, and one more scan is refused. At 100 × 100 that product would
  // allow far more, so there the cut-off at 1000 scans decides.
  struct Bounded {
    uint32_t width, height, scans;
    bool accepted;
  } bounded[] = {
      {10000, 10000, 24, true},  {10000, 10000, 25, false}, {12000, 10000, 20, true},
      {12000, 10000, 21, false}, {100, 100, 1000, true},    {100, 100, 1001, false},
  };
  for (const Bounded& b : bounded) {
    const int fd = ::open(write("limite.jpg", jpeg_with_scans(b.width, b.height, b.scans)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(check_decode_work(fd).ok(), b.accepted) << b.width << " × " << b.height << ", " << b.scans << " scans";
    ::close(fd);
  }
}
