/*
 * Tests how a page's request becomes an embedded file and how a type is chosen for it. Small texts
 * are compressed with zlib into a table, then requests are resolved against that table and one
 * entry is unpacked again. The type tests cover two rules: one for general files, and a stricter
 * one for recordings that trusts the leading bytes before the extension.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include "lib/assets.h"

using namespace tessivo;

namespace {
struct Packed {
  std::string key, bytes;
  // The uncompressed length, kept here because a zlib stream does not record it.
  size_t raw;
};
Packed pack(const std::string& key, const std::string& raw) {
  // The worst-case size for the buffer; `compress2` then overwrites `len` with the size it used,
  // and the buffer is cut to that.
  uLongf len = compressBound(raw.size());
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  out.resize(len);
  return {key, out, raw.size()};
}
}  // namespace

TEST(Assets, RequestPathsFallBackToTheDocument) {
  std::vector<Packed> files = {pack("/index.html", "<!doctype html>doc"), pack("/assets/app.js", "js"),
                               pack("/about.html", "about"), pack("/docs/index.html", "docs"),
                               pack("/a b.png", "\x89PNG")};
  // Entries hold bare pointers into the strings of `files`, so `files` must be complete before
  // this and must outlive the table.
  std::vector<PackedAsset> entries;
  for (auto& f : files)
    entries.push_back({f.key.c_str(), reinterpret_cast<const unsigned char*>(f.bytes.data()), f.bytes.size(), f.raw});
  const AssetTable table{entries.data(), entries.size()};
  // An exact key wins, then the path with .html or /index.html added, and whatever is left gets
  // the document. A bad escape such as `%zz` also ends there instead of failing.
  struct Case {
    const char* request;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},          {"", "/index.html"},           {"/projection", "/index.html"},
      {"/assets/app.js", "/assets/app.js"}, {"/assets/app.js/", "/assets/app.js"},
      {"/assets/missing-123.js", "/index.html"}, {"/about", "/about.html"}, {"/docs", "/docs/index.html"},
      {"/a%20b.png", "/a b.png"},    {"/%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    const PackedAsset* a = resolve_page_asset(table, c.request);
    ASSERT_TRUE(a) << c.request;
    EXPECT_STREQ(a->key, c.key) << c.request;
  }
  EXPECT_EQ(*unpack_asset(*find_asset(table, "/assets/app.js")), "js");
  // A copy with only 3 packed bytes, so the stream ends too early: unpacking must report an error
  // and not hand out partial content.
  PackedAsset broken = entries[0];
  broken.packed_size = 3;
  EXPECT_FALSE(unpack_asset(broken).ok());
}

TEST(Assets, MimeTypes) {
  // The content decides only where the path gives no type. In `/odd.v1/name` the dot belongs to a
  // folder, so it is no extension.
  struct Case {
    const char* path;
    const char* content;
    const char* type;
  } cases[] = {
      {"/assets/index-Bc.js", "", "text/javascript"}, {"/index.html", "", "text/html"},
      {"/x.css", "", "text/css"},                    {"/tessivo-logo.svg", "", "image/svg+xml"},
      {"/favicon.PNG", "", "image/png"},             {"/font.woff2", "", "font/woff2"},
      {"/home/u/.local/share/tessivo/clock-bg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/cache/abc", "ID3\x03", "audio/mpeg"},       {"/cache/abc.mp3", "", "audio/mpeg"},
      {"/odd.v1/name", "????", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path, c.content), c.type) << c.path;
}

TEST(Assets, RecordingTypesComeFromTheBytesFirst) {
  using namespace std::string_view_literals;
  struct Case {
    const char* path;
    // A view with its own length, as several heads hold zero bytes; read as a C string, the M4A
    // head would be empty.
    std::string_view head;
    const char* type;
  } cases[] = {
      {"/c/a.mp3", "RIFF\x24\0\0\0WAVEfmt "sv, "audio/wav"},      // a WAV the address called .mp3
      {"/c/a.wav", "ID3\x04\0\0"sv, "audio/mpeg"},
      {"/c/a.php", "\xFF\xFB\x90\xC4"sv, "audio/mpeg"},            // an MP3 frame without a tag
      {"/c/a.mp3", "\xFF\xF1\x50\x80"sv, "audio/aac"},             // ADTS
      {"/c/a.mp3", "OggS\0\x02"sv, "audio/ogg"},
      {"/c/a.mp3", "fLaC\0\0"sv, "audio/flac"},
      {"/c/a.mp3", "\0\0\0 ftypM4A "sv, "audio/mp4"},
      {"/c/a.MP3", "\0\0\0\0"sv, "audio/mpeg"},                    // unknown bytes: the extension, any case
      {"/c/a.ogg", ""sv, "audio/ogg"},
      {"/c/a.html", "<html><script>"sv, "application/octet-stream"},  // never a type a page would run
      {"/c/a.png", "\0\0"sv, "application/octet-stream"},
      {"/c/abc", "????"sv, "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(recording_mime_type(c.path, c.head), c.type) << c.path << " " << c.head;
}
