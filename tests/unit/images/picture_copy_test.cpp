#include "images/picture_copy.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/encode.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "images/copy_cache.h"
#include "images/decode_verdicts.h"
#include "images/images.h"
#include "images/picture_header.h"
#include "images/picture_scale.h"
#include "unit/db/db_test_support.h"
#include "unit/images/picture_bytes.h"

using namespace tessivo;
using namespace tessivo::images;
namespace fs = std::filesystem;

namespace {

struct Size {
  int width;
  int height;
  bool operator==(const Size&) const = default;
};

// A picture of that size: left half red, right half blue (so a turn shows), optionally half transparent.
GdkPixbuf* painted(int width, int height, bool alpha) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int channels = alpha ? 4 : 3;
  guchar* pixels = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * gdk_pixbuf_get_rowstride(pb) + x * channels;
      p[0] = x < width / 2 ? 230 : 20;
      p[1] = 20;
      p[2] = x < width / 2 ? 20 : 230;
      if (alpha) p[3] = 128;
    }
  return pb;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The EXIF segment of a photo taken with the camera turned: stored landscape, shown portrait (orientation 6).
std::string turned_jpeg(const fs::path& p) {
  const std::string jpeg = read(p);
  const std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                           std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + std::string(4, '\0');
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const size_t length = body.size() + 2;
  const std::string app1 = std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + body;
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// A PNG of that size, as bytes.
std::string png_of(int width, int height) {
  GdkPixbuf* pb = painted(width, height, false);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr));
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pb);
  return out;
}

std::optional<Size> size_of(const fs::path& p) {
  int w = 0, h = 0;
  if (!gdk_pixbuf_get_file_info(p.c_str(), &w, &h)) return std::nullopt;
  return Size{w, h};
}

class PictureCopy : public ::testing::Test {
 protected:
  tessivo::testing::TempDataHome home;
  fs::path images = home.data_dir() / "images";

  void SetUp() override { fs::create_directories(images); }

  fs::path save(const std::string& name, int width, int height, const char* type, bool alpha = false) {
    GdkPixbuf* pb = painted(width, height, alpha);
    const fs::path p = images / name;
    if (std::string(type) == "webp") {
      uint8_t* out = nullptr;
      const size_t n = WebPEncodeRGB(gdk_pixbuf_get_pixels(pb), width, height, gdk_pixbuf_get_rowstride(pb), 80, &out);
      write(p, std::string(reinterpret_cast<char*>(out), n));
      WebPFree(out);
    } else {
      EXPECT_TRUE(gdk_pixbuf_save(pb, p.c_str(), type, nullptr, nullptr));
    }
    g_object_unref(pb);
    return p;
  }
};

}  // namespace

TEST_F(PictureCopy, FitsTheBoxInTheCacheAndLeavesTheOriginal) {
  const fs::path photo = save("foto.jpg", 4000, 3000, "jpeg");
  const fs::path clear = save("clara.png", 3000, 1000, "png", true);
  const fs::path web = save("web.webp", 2000, 2000, "webp");
  const fs::path turned = images / "girada.jpg";
  write(turned, turned_jpeg(save("base.jpg", 1200, 800, "jpeg")));
  const fs::path small = save("pequena.png", 100, 80, "png");
  const fs::path square = save("quadrada.jpg", 1500, 1500, "jpeg");
  const fs::path fits = save("cabe.jpg", 1080, 1080, "jpeg");
  const fs::path web_inside = save("web-dentro.webp", 1500, 1000, "webp");
  const std::string photo_bytes = read(photo);

  struct Case {
    fs::path source;
    uint32_t width, height;
    Size expected;
    std::string extension;  // empty: the original itself
  } cases[] = {
      {photo, 512, 512, {512, 384}, ".jpg"},
      {photo, 1920, 1080, {1440, 1080}, ".jpg"},
      {clear, 512, 512, {512, 171}, ".png"},  // transparency kept
      {web, 512, 512, {512, 512}, ".jpg"},
      {turned, 512, 512, {341, 512}, ".jpg"},  // turned upright: portrait
      {small, 512, 512, {100, 80}, ""},
      // Wider than the screen's height: turned, it would not fit; a copy, never the original.
      {square, 1920, 1080, {1080, 1080}, ".jpg"},
      {square, 1080, 1920, {1080, 1080}, ".jpg"},
      {fits, 1920, 1080, {1080, 1080}, ""},
      // Inside the box but not inside its shorter side either way round: copied, never enlarged.
      {web_inside, 1600, 1200, {1500, 1000}, ".jpg"},
  };
  for (const Case& c : cases) {
    auto copy = picture_copy(c.source.string(), c.width, c.height);
    ASSERT_TRUE(copy) << c.source << ": " << copy.error();
    if (c.extension.empty()) {
      EXPECT_EQ(*copy, c.source);
      continue;
    }
    EXPECT_EQ(copy->parent_path(), home.data_dir() / "cache" / "pictures") << c.source;
    EXPECT_EQ(copy->extension(), c.extension) << c.source;
    EXPECT_EQ(size_of(*copy), c.expected) << c.source << " in " << c.width << " × " << c.height;
  }
  // Turned a quarter clockwise, the stored left half (red) is the copy's top half.
  auto upright = picture_copy(turned.string(), 512, 512);
  ASSERT_TRUE(upright);
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(upright->c_str(), nullptr);
  ASSERT_NE(pb, nullptr);
  const guchar* top = gdk_pixbuf_get_pixels(pb) + 10 * gdk_pixbuf_get_rowstride(pb) + 170 * gdk_pixbuf_get_n_channels(pb);
  const guchar* bottom = gdk_pixbuf_get_pixels(pb) + 500 * gdk_pixbuf_get_rowstride(pb) + 170 * gdk_pixbuf_get_n_channels(pb);
  EXPECT_GT(top[0], 150);
  EXPECT_GT(bottom[2], 150);
  g_object_unref(pb);

  EXPECT_EQ(read(photo), photo_bytes);
}

TEST_F(PictureCopy, MadeOnceKeptUntilThePictureGoes) {
  const fs::path photo = save("foto.jpg", 2000, 1500, "jpeg");
  auto first = picture_copy(photo.string(), 512, 512);
  ASSERT_TRUE(first) << first.error();
  const auto made = fs::last_write_time(*first);
  auto again = picture_copy(photo.string(), 512, 512);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(fs::last_write_time(*again), made);  // not made again

  ASSERT_TRUE(delete_image("foto.jpg"));
  EXPECT_FALSE(fs::exists(*first));
  // A cache removed by hand is made again.
  const fs::path other = save("outra.jpg", 2000, 1500, "jpeg");
  auto copy = picture_copy(other.string(), 512, 512);
  ASSERT_TRUE(copy);
  fs::remove_all(home.data_dir() / "cache");
  auto remade = picture_copy(other.string(), 512, 512);
  ASSERT_TRUE(remade) << remade.error();
  EXPECT_TRUE(fs::exists(*remade));
}

TEST_F(PictureCopy, RefusesWhatIsNoStoredPicture) {
  const fs::path text = images / "falso.png";
  write(text, "isto não é uma imagem");
  const fs::path outside = home.root() / "fora.jpg";
  {
    GdkPixbuf* pb = painted(800, 600, false);
    gdk_pixbuf_save(pb, outside.c_str(), "jpeg", nullptr, nullptr);
    g_object_unref(pb);
  }
  const fs::path photo = save("foto.jpg", 800, 600, "jpeg");
  // Small enough to be handed out as it is, but the page's decoder would pass over it 1001 times.
  const fs::path scans = images / "varreduras.jpg";
  write(scans, tessivo::testing::jpeg_with_scans(400, 300, 1001));
  struct Case {
    std::string path;
    uint32_t width, height;
    std::string error;
  } cases[] = {
      {scans.string(), 512, 512,
       "A imagem pede trabalho demais para decodificar: 1001 varreduras de 400 × 300 pixels. Máximo 1000 varreduras "
       "nesse tamanho."},
      {text.string(), 512, 512, "Formato não suportado: " + text.string() + ". Use jpg, png ou webp."},
      {outside.string(), 512, 512, "Imagem fora da pasta de dados: " + outside.string()},
      {(images / "sumiu.jpg").string(), 512, 512, "Imagem não encontrada: sumiu.jpg"},
      {photo.string(), 0, 512, "Tamanho de cópia inválido: 0 × 512"},
      {photo.string(), 512, 9000, "Tamanho de cópia inválido: 512 × 9000"},
      {photo.string(), 9000, 512, "Tamanho de cópia inválido: 9000 × 512"},
  };
  for (const Case& c : cases) {
    auto copy = picture_copy(c.path, c.width, c.height);
    ASSERT_FALSE(copy) << c.path;
    EXPECT_EQ(copy.error(), c.error);
  }
  // A copy is never the source of another.
  auto copy = picture_copy(photo.string(), 256, 256);
  ASSERT_TRUE(copy) << copy.error();
  auto of_copy = picture_copy(copy->string(), 128, 128);
  ASSERT_FALSE(of_copy);
  EXPECT_EQ(of_copy.error().rfind("Imagem fora da pasta de dados: ", 0), 0u);
}

// Deleting a picture removes its copies in the cache folder only: with the cache (or its parent) a link to a
// folder elsewhere, nothing there goes, whatever its names.
TEST_F(PictureCopy, DeletingAPictureRemovesNothingThroughALinkedCache) {
  const fs::path elsewhere = home.root() / "alheia";
  fs::create_directories(elsewhere / "pictures");
  for (const fs::path& folder : {elsewhere, elsewhere / "pictures"}) {
    write(folder / "pic.png.keep", "meu");
    write(folder / "pic.png.5-1.512x512.jpg", "meu");
  }
  struct Case {
    const char* what;
    fs::path link, target;
  } cases[] = {
      {"cache/pictures a link", home.data_dir() / "cache" / "pictures", elsewhere},
      {"cache a link", home.data_dir() / "cache", elsewhere},
  };
  for (const Case& c : cases) {
    fs::remove_all(home.data_dir() / "cache");
    fs::create_directories(c.link.parent_path());
    fs::create_directory_symlink(c.target, c.link);
    save("pic.png", 600, 600, "png");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(delete_image("pic.png")) << c.what;
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged.starts_with("[images] Cópias não removidas: ") && logged.find("link simbólico") != std::string::npos)
        << c.what << ": " << logged;
    for (const fs::path& folder : {elsewhere, elsewhere / "pictures"}) {
      EXPECT_TRUE(fs::exists(folder / "pic.png.keep")) << c.what;
      EXPECT_TRUE(fs::exists(folder / "pic.png.5-1.512x512.jpg")) << c.what;
    }
  }
  // A real cache: only that picture's copies go.
  fs::remove(home.data_dir() / "cache");
  const fs::path kept = save("outra.png", 600, 600, "png");
  const fs::path doomed = save("pic.png", 600, 600, "png");
  const fs::path alike = save("pic.png.png", 600, 600, "png");  // its copies' names begin with the other's
  auto other = picture_copy(kept.string(), 512, 512);
  auto copy = picture_copy(doomed.string(), 512, 512);
  auto alike_copy = picture_copy(alike.string(), 512, 512);
  ASSERT_TRUE(other && copy && alike_copy);
  ASSERT_TRUE(delete_image("pic.png"));
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_TRUE(fs::exists(*other));
  EXPECT_TRUE(fs::exists(*alike_copy));
}

// What stands under a copy's name is handed out only when it is what this program wrote there; anything
// else is made again from the original, never a picture larger than the box, never a link.
TEST_F(PictureCopy, ACopyIsHandedOutOnlyOnceItsHeaderIsChecked) {
  const fs::path photo = save("foto.jpg", 2000, 1500, "jpeg");
  auto made = picture_copy(photo.string(), 512, 512);
  ASSERT_TRUE(made) << made.error();
  const std::optional<Size> good = size_of(*made);
  ASSERT_EQ(good, (Size{512, 384}));
  const fs::path outside = home.root() / "fora.jpg";
  write(outside, read(*made));
  const fs::path flat = save("plana.png", 3000, 3000, "png");  // a picture far larger than the box
  // JPEGs, as the name says, that pass every check but their size.
  const fs::path large = save("grande.jpg", 3000, 3000, "jpeg");
  const fs::path wide = save("larga.jpg", 600, 100, "jpeg");
  const fs::path tall = save("alta.jpg", 100, 600, "jpeg");

  struct Case {
    const char* what;
    std::function<void(const fs::path& copy)> plant;
  } cases[] = {
      {"a flat picture larger than the box", [&](const fs::path& c) { fs::copy_file(flat, c); }},
      {"a JPEG larger than the box", [&](const fs::path& c) { fs::copy_file(large, c); }},
      {"a JPEG wider than the box", [&](const fs::path& c) { fs::copy_file(wide, c); }},
      {"a JPEG taller than the box", [&](const fs::path& c) { fs::copy_file(tall, c); }},
      {"a PNG under the JPEG name", [&](const fs::path& c) { write(c, png_of(100, 100)); }},
      {"text", [&](const fs::path& c) { write(c, "isto não é uma imagem"); }},
      {"an empty file", [&](const fs::path& c) { write(c, ""); }},
      {"a folder", [&](const fs::path& c) { fs::create_directory(c); }},
      {"a link to a good copy elsewhere", [&](const fs::path& c) { fs::create_symlink(outside, c); }},
      {"an animated PNG", [&](const fs::path& c) { write(c, png_of(100, 100).substr(0, 33) + "\0\0\0\x08" "acTL" + std::string(12, '\2')); }},
  };
  for (const Case& c : cases) {
    fs::remove(*made);
    c.plant(*made);
    ::testing::internal::CaptureStderr();
    auto copy = picture_copy(photo.string(), 512, 512);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(copy) << c.what << ": " << copy.error();
    EXPECT_EQ(*copy, *made) << c.what;
    EXPECT_FALSE(fs::is_symlink(*copy)) << c.what;
    EXPECT_EQ(size_of(*copy), good) << c.what;
    EXPECT_TRUE(logged.starts_with("[images] Cópia inválida refeita a partir do original: ")) << c.what << ": " << logged;
    EXPECT_EQ(read(outside).size(), fs::file_size(*copy)) << c.what << ": the link's target untouched";
  }
  // A transparent picture's copy is a PNG: under its name, a PNG that is no single picture inside the box, or
  // a JPEG, is made again too.
  const fs::path clear = save("clara.png", 2000, 1500, "png", true);
  auto made_png = picture_copy(clear.string(), 512, 512);
  ASSERT_TRUE(made_png) << made_png.error();
  ASSERT_EQ(made_png->extension(), ".png");
  const std::string png_copy = read(*made_png);
  const std::string small_png = png_of(100, 100);
  struct Planted {
    const char* what;
    std::string bytes;
  } planted[] = {
      {"an animated PNG", small_png.substr(0, 33) + tessivo::testing::png_chunk("acTL", tessivo::testing::be32_bytes(2) + tessivo::testing::be32_bytes(0)) + small_png.substr(33)},
      {"a PNG larger than the box", png_of(600, 100)},
      {"a JPEG under the PNG name", read(wide)},
  };
  for (const Planted& p : planted) {
    write(*made_png, p.bytes);
    ::testing::internal::CaptureStderr();
    auto copy = picture_copy(clear.string(), 512, 512);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(copy) << p.what << ": " << copy.error();
    EXPECT_EQ(read(*copy), png_copy) << p.what << " handed out";
    EXPECT_TRUE(logged.starts_with("[images] Cópia inválida refeita a partir do original: ")) << p.what << ": " << logged;
  }

  // A folder that cannot go is said, not answered as a picture.
  fs::remove(*made);
  fs::create_directories(*made / "dentro");
  auto blocked = picture_copy(photo.string(), 512, 512);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Erro ao refazer a cópia '" + made->string() + "': ")) << blocked.error();
}

// The one temporary in `dir` besides `other`.
fs::path held_part(const fs::path& dir, const fs::path& other) {
  fs::path found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().ends_with(".part") && e.path() != other) found = e.path();
  return found;
}

// New copies go in through a locked temporary, and the cache keeps within its bounds, oldest first.
TEST_F(PictureCopy, TheCacheKeepsWithinItsBoundsOldestFirst) {
  const fs::path dir = home.data_dir() / "cache" / "pictures";
  fs::create_directories(dir);
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const fs::path writing = dir / ".0b7f5e8e-4a1c-4d2e-9f00-1234567890ab.part";
  write(writing, std::string(1000, 'p'));  // another writer's: never counted nor removed
  std::vector<fs::path> stored;
  for (int i = 0; i < 6; ++i) {
    auto copy = store_copy(dir / fmt::format("p{}.png.1-1.512x512", i),
                           [&](const fs::path& temp) -> Result<std::string> {
                             // A locked temporary of the cache folder, not yet under the copy's name.
                             EXPECT_TRUE(fs::equivalent(temp, held_part(dir, writing))) << temp;
                             write(temp, std::string(100, 'x'));
                             return std::string("jpg");
                           },
                           CacheBounds{450, 100});
    ASSERT_TRUE(copy) << copy.error();
    fs::last_write_time(*copy, base + std::chrono::seconds(i));
    stored.push_back(*copy);
  }
  // The fifth makes 500 bytes: trimmed to at most 405, the oldest goes; the sixth, the same again.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fs::exists(stored[i]), i >= 2) << stored[i];
  EXPECT_TRUE(fs::exists(writing));
  const CacheTally tally = trim_copies(dir, {UINT64_MAX, 2});
  EXPECT_EQ(tally.removed, 2u);
  EXPECT_EQ(tally.copies, 2u);
  EXPECT_TRUE(fs::exists(stored[4]) && fs::exists(stored[5]) && !fs::exists(stored[3]));

  // A writer that fails leaves nothing behind.
  auto failed = store_copy(dir / "q.png.1-1.512x512", [&](const fs::path&) -> Result<std::string> { return err("falhou"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "falhou");
  size_t parts = 0;
  for (const auto& e : fs::directory_iterator(dir)) parts += e.path().filename().string().ends_with(".part");
  EXPECT_EQ(parts, 1u);
}

// Copies are bounded by their number too, however small: past it, the oldest go, down to nine tenths of it.
TEST_F(PictureCopy, TheCacheKeepsWithinItsNumberOfCopies) {
  const fs::path dir = home.data_dir() / "cache" / "pictures";
  fs::create_directories(dir);
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<fs::path> stored;
  for (int i = 0; i < 11; ++i) {
    auto copy = store_copy(dir / fmt::format("p{}.png.1-1.512x512", i),
                           [](const fs::path& temp) -> Result<std::string> {
                             write(temp, "x");
                             return std::string("jpg");
                           },
                           CacheBounds{UINT64_MAX, 10});
    ASSERT_TRUE(copy) << copy.error();
    fs::last_write_time(*copy, base + std::chrono::seconds(i));
    stored.push_back(*copy);
  }
  // The eleventh passes ten: down to nine, the two oldest removed.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(fs::exists(stored[i]), i >= 2) << stored[i];
}

namespace {

// A progressive JPEG of one colour whose last scan comes `repeats` more times (bench_make_picture).
fs::path repeated_scans(const fs::path& file, int side, int repeats) {
  const std::string command = fmt::format("'{}/bench_make_picture' {} {} 80 '{}' {}", TESSIVO_BINARY_DIR, side, side,
                                          file.string(), repeats);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return file;
}

}  // namespace

// A file of a megabyte may ask the decoder for thousands of passes over its picture: refused before any
// decode, with its reason, and looked at again once changed. A decode past its budget is stopped, and its
// refusal is remembered for the file as it is.
TEST_F(PictureCopy, APictureAskingTooMuchOfTheDecoderIsRefusedAndADecodePastItsBudgetStops) {
  const fs::path bomb = repeated_scans(images / "bomba.jpg", 4000, 3000);
  auto refused = picture_copy(bomb.string(), 512, 512);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "A imagem pede trabalho demais para decodificar: 3010 varreduras de 4000 × 4000 pixels. Máximo 150 "
            "varreduras nesse tamanho.");
  {  // remembered for the file as it is: the next visit of the gallery does not walk it again
    Result<RegularFile> opened = open_regular_file(bomb);
    ASSERT_TRUE(opened);
    EXPECT_EQ(remembered_decode_refusal(opened->fd), refused.error());
  }
  EXPECT_FALSE(fs::exists(home.data_dir() / "cache" / "pictures") && !fs::is_empty(home.data_dir() / "cache" / "pictures"));
  // The same name, now a picture a decoder makes short work of.
  save("bomba.jpg", 4000, 3000, "jpeg");
  EXPECT_TRUE(picture_copy(bomb.string(), 512, 512));

  // Within the bound of its scans, yet stopped past a budget far below its work.
  const fs::path slow = repeated_scans(home.root() / "lenta.jpg", 4000, 100);
  Result<RegularFile> source = open_regular_file(slow);
  ASSERT_TRUE(source);
  ASSERT_TRUE(check_decode_work(source->fd));
  auto stopped = write_fitted_picture(*source, 512, 512, home.root() / "lenta-copia.jpg", std::chrono::milliseconds(20));
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(decode_was_stopped(stopped.error())) << stopped.error();
  EXPECT_EQ(stopped.error(), "a decodificação passou de 0.02 s de processador");

  // A refusal remembered is answered at once for that file, and forgotten once the file changes.
  const fs::path photo = save("foto.jpg", 2000, 1500, "jpeg");
  {
    Result<RegularFile> opened = open_regular_file(photo);
    ASSERT_TRUE(opened);
    remember_decode_refusal(opened->fd, "Erro ao reduzir imagem: parou");
  }
  auto remembered = picture_copy(photo.string(), 512, 512);
  ASSERT_FALSE(remembered);
  EXPECT_EQ(remembered.error(), "Erro ao reduzir imagem: parou");
  save("foto.jpg", 2000, 1500, "jpeg");
  EXPECT_TRUE(picture_copy(photo.string(), 512, 512));
}

// Pictures written the way some cameras and encoders write them, read at their real size and copied: JPEG
// fill bytes before its markers, a lossy WebP whose size fields carry scale bits, an animated WebP whose
// chunks have odd lengths (each padded to an even one).
TEST_F(PictureCopy, PicturesAtTheirEdgesAreReadAtTheirRealSize) {
  // Fill bytes (0xFF) before every marker after the start of image.
  const std::string plain_jpeg = read(save("base.jpg", 1200, 800, "jpeg"));
  std::string filled = plain_jpeg.substr(0, 2);
  for (size_t at = 2; at < plain_jpeg.size();) {
    // Segments up to the scan; the scan's data goes as it is.
    const auto marker = static_cast<unsigned char>(plain_jpeg[at + 1]);
    filled += std::string(3, '\xff');
    if (marker == 0xda) {
      filled += plain_jpeg.substr(at);
      break;
    }
    const size_t length = (static_cast<unsigned char>(plain_jpeg[at + 2]) << 8) | static_cast<unsigned char>(plain_jpeg[at + 3]);
    filled += plain_jpeg.substr(at, 2 + length);
    at += 2 + length;
  }
  ASSERT_GT(filled.size(), plain_jpeg.size() + 9);
  write(images / "preenchida.jpg", filled);

  // A lossy WebP with both scale fields set: the size is the low 14 bits.
  std::string scaled = read(save("web.webp", 300, 200, "webp"));
  ASSERT_EQ(scaled.substr(12, 4), "VP8 ");
  scaled[27] = static_cast<char>(scaled[27] | 0xc0);
  scaled[29] = static_cast<char>(scaled[29] | 0x40);
  write(images / "escala.webp", scaled);

  struct Case {
    fs::path source;
    PictureSize header;
    uint32_t box;
    Size copy;
  } cases[] = {
      {images / "preenchida.jpg", {1200, 800, 1}, 512, {512, 341}},
      {images / "escala.webp", {300, 200, 1}, 150, {150, 100}},
  };
  for (const Case& c : cases) {
    Result<RegularFile> file = open_regular_file(c.source);
    ASSERT_TRUE(file) << file.error();
    const std::optional<PictureSize> size = read_picture_size(file->fd);
    ASSERT_TRUE(size) << c.source << " read as no picture";
    EXPECT_EQ(std::tuple(size->width, size->height, size->frames), std::tuple(c.header.width, c.header.height, c.header.frames))
        << c.source;
    auto imported = import_images({c.source.string()});
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_TRUE(imported->refused.empty()) << c.source << ": " << imported->refused.at(0).reason;
    auto copy = picture_copy(c.source.string(), c.box, c.box);
    ASSERT_TRUE(copy) << c.source << ": " << copy.error();
    EXPECT_EQ(size_of(*copy), c.copy) << c.source;
  }

  // Odd-length chunks (an ICC profile, each frame) padded to even: every frame is found and counted.
  const auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const auto animated = [&](uint32_t frames) {
    const uint32_t side = 1000;
    std::string body = "VP8X" + le32(10) + std::string("\x22\0\0\0", 4) + le32(side - 1).substr(0, 3) + le32(side - 1).substr(0, 3);
    body += "ICCP" + le32(13) + std::string(13, 'i') + '\0';
    body += "ANIM" + le32(6) + std::string(6, '\0');
    for (uint32_t i = 0; i < frames; ++i) body += "ANMF" + le32(41) + std::string(41, '\0') + '\0';
    return "RIFF" + le32(static_cast<uint32_t>(body.size() + 4)) + "WEBP" + body;
  };
  struct Frames {
    uint32_t frames;
    bool accepted;
  } frame_cases[] = {{120, true}, {121, false}, {500, false}};
  for (const Frames& c : frame_cases) {
    const fs::path p = images / fmt::format("animada-{}.webp", c.frames);
    write(p, animated(c.frames));
    Result<RegularFile> file = open_regular_file(p);
    ASSERT_TRUE(file);
    const std::optional<PictureSize> size = read_picture_size(file->fd);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->frames, c.frames);
    const Status fits = check_picture(file->fd);
    EXPECT_EQ(fits.ok(), c.accepted) << c.frames << " frames";
    if (!c.accepted) {
      EXPECT_EQ(fits.error(), fmt::format("Imagem muito grande: 1000 × 1000 pixels em {} quadros. Máximo 120 megapixels.", c.frames));
    }
  }
}

// The cache folder replaced by a link while a picture decodes: the copy is never written where the link
// leads, and the request is refused saying why.
TEST_F(PictureCopy, ACacheSwappedForALinkDuringACopyLeadsNothingOut) {
  const fs::path dir = home.data_dir() / "cache" / "pictures";
  fs::create_directories(dir);
  const fs::path elsewhere = home.root() / "alheia";
  fs::create_directories(elsewhere);
  struct Case {
    const char* what;
    fs::path swapped, target;
  } cases[] = {
      {"cache/pictures", dir, elsewhere},
      {"cache", home.data_dir() / "cache", home.root()},  // elsewhere holds a folder "pictures" of its own
  };
  fs::create_directories(home.root() / "pictures");
  for (const Case& c : cases) {
    fs::remove_all(home.data_dir() / "cache");
    fs::remove_all(home.data_dir() / "old");
    fs::create_directories(dir);
    ::testing::internal::CaptureStderr();
    auto copy = store_copy(dir / "a.png.1-1.512x512", [&](const fs::path& temp) -> Result<std::string> {
      fs::rename(c.swapped, home.data_dir() / "old");
      fs::create_directory_symlink(c.target, c.swapped);
      write(temp, "copia");
      return std::string("jpg");
    });
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(copy) << c.what;
    EXPECT_EQ(copy.error(), link_refused_text(dir)) << c.what;
    EXPECT_TRUE(logged.starts_with("[images] Pasta de cópias trocada durante a cópia: ")) << logged;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;
    EXPECT_TRUE(fs::is_empty(home.root() / "pictures")) << c.what;
    fs::remove(c.swapped);
  }
}

// One picture asked for two boxes while both wait their turn (the gallery's thumbnail and the wall's screen):
// each is answered with the copy of its own box, never the other's.
TEST_F(PictureCopy, OnePictureAskedForTwoBoxesAtOnceGetsACopyForEach) {
  const fs::path photo = save("foto.jpg", 2000, 1500, "jpeg");
  // Every shared decoder held, so both requests wait in the queue together.
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> started = 0;
  std::vector<std::future<void>> held;
  for (size_t i = 0; i < kSharedDecoders; ++i) {
    auto done = std::make_shared<std::promise<void>>();
    held.push_back(done->get_future());
    schedule_copy("ocupado-" + std::to_string(i), CopyUse::list, [&started, released] {
      ++started;
      released.wait();
      return Result<fs::path>(fs::path("ocupado"));
    }, [done](Result<fs::path>) { done->set_value(); });
  }
  while (started < static_cast<int>(kSharedDecoders)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::promise<Result<fs::path>> thumbnail, screen;
  picture_copy_then(photo.string(), 512, 512, CopyUse::list, [&](Result<fs::path> r) { thumbnail.set_value(std::move(r)); });
  picture_copy_then(photo.string(), 1920, 1080, CopyUse::list, [&](Result<fs::path> r) { screen.set_value(std::move(r)); });
  go.set_value();
  for (auto& h : held) h.wait();
  Result<fs::path> small = thumbnail.get_future().get(), large = screen.get_future().get();
  ASSERT_TRUE(small) << small.error();
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(size_of(*small), (Size{512, 384}));
  EXPECT_EQ(size_of(*large), (Size{1440, 1080}));
}

// A picture replaced under its name by another of the same size in bytes (as the clock's background is
// replaced) is copied anew, never answered with the copy of the one before.
TEST_F(PictureCopy, APictureReplacedByOneOfTheSameSizeIsCopiedAnew) {
  const fs::path picture = images / "fundo.png";
  GdkPixbuf* before = painted(1000, 800, false);
  GdkPixbuf* after = gdk_pixbuf_flip(before, TRUE);  // blue on the left now
  const auto png = [](GdkPixbuf* pb) {
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr));
    std::string out(buffer, size);
    g_free(buffer);
    return out;
  };
  const std::string first = png(before), second = png(after);
  g_object_unref(before);
  g_object_unref(after);
  ASSERT_EQ(first.size(), second.size());
  const auto left_is_red = [](const fs::path& copy) {
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(copy.c_str(), nullptr);
    EXPECT_NE(pb, nullptr) << copy;
    if (!pb) return false;
    const bool red = gdk_pixbuf_get_pixels(pb)[10 * gdk_pixbuf_get_rowstride(pb)] > 150;
    g_object_unref(pb);
    return red;
  };

  write(picture, first);
  const auto written = fs::last_write_time(picture);
  auto copy = picture_copy(picture.string(), 512, 512);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_TRUE(left_is_red(*copy));
  write(picture, second);
  fs::last_write_time(picture, written + std::chrono::seconds(1));
  auto again = picture_copy(picture.string(), 512, 512);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(left_is_red(*again));
}

// The cache folder, or the one above it, a link out of the data folder: refused before any copy is looked up,
// so a good copy planted where the link leads is never answered.
TEST_F(PictureCopy, ALinkedCacheFolderIsRefusedBeforeAnyCopyIsLookedUp) {
  const fs::path photo = save("foto.jpg", 2000, 1500, "jpeg");
  auto made = picture_copy(photo.string(), 512, 512);
  ASSERT_TRUE(made) << made.error();
  const fs::path elsewhere = home.root() / "alheia";
  fs::create_directories(elsewhere / "pictures");
  fs::copy_file(*made, elsewhere / "pictures" / made->filename());
  fs::copy_file(*made, elsewhere / made->filename());
  for (const fs::path& link : {home.data_dir() / "cache", home.data_dir() / "cache" / "pictures"}) {
    fs::remove_all(home.data_dir() / "cache");
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(elsewhere, link);
    ::testing::internal::CaptureStderr();
    auto copy = picture_copy(photo.string(), 512, 512);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(copy) << link << " answered " << copy->string();
    EXPECT_EQ(copy.error(), "Erro ao criar diretório de cache: " + link_refused_text(link));
    EXPECT_TRUE(logged.starts_with("[images] Pasta de cópias recusada: ")) << logged;
    fs::remove(link);
  }
}
