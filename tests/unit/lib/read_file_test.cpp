// A file a page names is opened in the same step as it is checked: the canonical path the scopes accepted,
// walked without following any link, so nothing swapped in after the check is read.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "../db/db_test_support.h"
#include "lib/read_file.h"
#include "unit/images/picture_bytes.h"
#include "unit/support/fifo_unblocker.h"

using namespace tessivo;
namespace fs = std::filesystem;

namespace {

std::vector<AccessScope> page_scopes() { return page_file_scopes("main"); }

std::string bytes_of(std::variant<ScopedFile, FileRefused>& opened) {
  auto bytes = read_file_bytes(std::get<ScopedFile>(opened).file);
  return bytes ? *bytes : "error: " + bytes.error();
}

TEST(ReadFile, WhatIsSwappedInAfterTheCheckIsNeverRead) {
  tessivo::testing::TempDataHome home;
  const fs::path data = home.data_dir();
  const fs::path images = data / "images";
  tessivo::testing::write_file(home.root() / "fora" / "a.png", "secret");
  struct Case {
    const char* what;
    fs::path asked;
    std::function<void()> swap;  // run between the check and the open
  } cases[] = {
      {"the file for a link out", images / "a.png",
       [&] {
         fs::remove(images / "a.png");
         fs::create_symlink(home.root() / "fora" / "a.png", images / "a.png");
       }},
      {"a folder on the way for a link out", images / "sub" / "a.png",
       [&] {
         fs::remove_all(images / "sub");
         fs::create_directory_symlink(home.root() / "fora", images / "sub");
       }},
      {"the data folder's own folder for a link out", images / "a.png",
       [&] {
         fs::rename(images, data / "old-images");
         fs::create_directory_symlink(home.root() / "fora", images);
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(data);
    tessivo::testing::write_file(c.asked, "ours");
    ASSERT_FALSE(refuse_page_path(c.asked.string(), page_scopes())) << c.what;
    auto canonical = canonical_path(c.asked.string());
    ASSERT_TRUE(canonical) << c.what;
    c.swap();
    auto opened = open_checked_file(*canonical);
    ASSERT_TRUE(std::holds_alternative<FileRefused>(opened)) << c.what << ": read " << bytes_of(opened);
    const FileRefused& refused = std::get<FileRefused>(opened);
    EXPECT_EQ(refused.why, FileRefused::Why::unreadable) << c.what;
    EXPECT_NE(refused.detail.find("é um link simbólico"), std::string::npos) << c.what << ": " << refused.detail;
    // Asked again after the swap, the check itself refuses the path that now leads out.
    EXPECT_EQ(read_file(c.asked.string(), page_scopes()).error(), "Caminho fora do escopo permitido: " + c.asked.string())
        << c.what;
  }
}

TEST(ReadFile, OpensTheCheckedFileWithItsSizeWithoutWaiting) {
  tessivo::testing::TempDataHome real;
  const fs::path data = real.data_dir();
  tessivo::testing::write_file(data / "images" / "a.txt", "abc");
  ASSERT_EQ(::mkfifo((data / "images" / "fila.png").c_str(), 0600), 0);
  // The data folder itself may lie behind a link: the walk starts from its canonical path.
  const fs::path alias = real.root().string() + "-alias";
  fs::create_directory_symlink(real.root(), alias);
  setenv("XDG_DATA_HOME", alias.c_str(), 1);

  auto opened = open_scoped_file((alias / "tessivo" / "images" / "a.txt").string(), page_scopes());
  ASSERT_TRUE(std::holds_alternative<ScopedFile>(opened)) << std::get<FileRefused>(opened).detail;
  EXPECT_EQ(std::get<ScopedFile>(opened).file.size, 3u);
  EXPECT_EQ(std::get<ScopedFile>(opened).canonical, fs::canonical(data / "images" / "a.txt").string());
  EXPECT_EQ(bytes_of(opened), "abc");

  tessivo::testing::FifoUnblocker unblock(data / "images" / "fila.png");
  auto fifo = open_scoped_file((data / "images" / "fila.png").string(), page_scopes());
  EXPECT_FALSE(unblock.needed()) << "waited in open() for a writer";
  ASSERT_TRUE(std::holds_alternative<FileRefused>(fifo));
  EXPECT_EQ(std::get<FileRefused>(fifo).detail, kNotRegularFile);
  fs::remove(alias);
}

// A page decodes what it reads: a picture declaring too many pixels is refused at the open, whatever its name,
// while the other files of the data folder read as they are.
TEST(ReadFile, APictureTooLargeToDecodeIsNeverHandedToAPage) {
  tessivo::testing::TempDataHome home;
  const fs::path images = home.data_dir() / "images";
  const std::string bomb = tessivo::testing::png_declaring(20000, 20000);
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: read whole
  } cases[] = {
      {"bomba.png", bomb, "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels."},
      {"bomba.txt", bomb, "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels."},
      {"boa.png", tessivo::testing::png_declaring(10, 10), ""},
      {"notas.txt", "texto", ""},
  };
  for (const Case& c : cases) {
    tessivo::testing::write_file(images / c.name, c.bytes);
    Result<std::string> read = read_file((images / c.name).string(), page_scopes());
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      EXPECT_EQ(*read, c.bytes) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name << " read";
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

}  // namespace
