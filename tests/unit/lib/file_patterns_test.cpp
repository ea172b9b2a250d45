#include "lib/file_patterns.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

namespace tessivo {
namespace {

// Read as the dialog reads it: a glob over the file's name.
bool offered(std::string_view extension, const char* name) {
  return fnmatch(any_case_pattern(extension).c_str(), name, 0) == 0;
}

TEST(FilePatterns, EveryCaseOfAnExtensionIsOffered) {
  for (const char* name : {"a.jpg", "B.JPG", "IMG_0001.JPG", "x.JpG", "dir.jpg.JPG"}) EXPECT_TRUE(offered("jpg", name)) << name;
  for (const char* name : {"e.Jpeg", "f.JPEG"}) EXPECT_TRUE(offered("jpeg", name)) << name;
  for (const char* name : {"c.png", "D.PNG"}) EXPECT_TRUE(offered("png", name)) << name;
  EXPECT_TRUE(offered("JPG", "a.jpg"));  // a page's extension in capitals offers the small letters too
  EXPECT_TRUE(offered("mp3", "HINO.MP3"));
}

TEST(FilePatterns, OnlyThatExtension) {
  for (const char* name : {"a.jpeg", "a.jp", "a.jpgx", "jpg", "a.png", "a_jpg"}) EXPECT_FALSE(offered("jpg", name)) << name;
}

TEST(FilePatterns, GlobCharactersInAnExtensionMatchOnlyThemselves) {
  EXPECT_TRUE(offered("*", "a.*"));
  EXPECT_FALSE(offered("*", "a.png"));
  EXPECT_FALSE(offered("?", "a.x"));
  EXPECT_FALSE(offered("[p]ng", "a.png"));
  EXPECT_TRUE(offered("tar.gz", "A.TAR.GZ"));
}

}  // namespace
}  // namespace tessivo
