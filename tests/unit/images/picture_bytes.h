#pragma once
// Pictures small on disk that declare a size in their header: what a decoder would allocate, not what the
// file holds.
#include <zlib.h>

#include <cstdint>
#include <string>

namespace tessivo::testing {

inline std::string be32_bytes(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32_bytes(static_cast<uint32_t>(data.size())) + body + be32_bytes(static_cast<uint32_t>(crc));
}

// A grey 8-bit PNG with a valid IHDR of `width` × `height` and a tiny IDAT (one compressed row start).
inline std::string png_declaring(uint32_t width, uint32_t height) {
  const std::string ihdr = be32_bytes(width) + be32_bytes(height) + std::string("\x08\x00\x00\x00\x00", 5);
  const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);  // zlib of one zero byte
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
         png_chunk("IEND", "");
}

inline std::string le16_bytes(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string le24_bytes(uint32_t v) { return le16_bytes(v) + static_cast<char>(v >> 16); }
inline std::string le32_bytes(uint32_t v) { return le16_bytes(v) + le16_bytes(v >> 16); }

inline std::string webp(const std::string& chunk, const std::string& data) {
  const std::string body = "WEBP" + chunk + le32_bytes(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + le32_bytes(static_cast<uint32_t>(body.size())) + body;
}

// An animated WebP: a VP8X canvas of `width` × `height` and `frames` tiny ANMF frames.
inline std::string animated_webp(uint32_t width, uint32_t height, uint32_t frames) {
  std::string body = "VP8X" + le32_bytes(10) + std::string("\x12\0\0\0", 4) + le24_bytes(width - 1) + le24_bytes(height - 1);
  body += "ANIM" + le32_bytes(6) + std::string(6, '\0');
  for (uint32_t i = 0; i < frames; ++i) body += "ANMF" + le32_bytes(40) + std::string(40, '\0');
  return "RIFF" + le32_bytes(static_cast<uint32_t>(body.size() + 4)) + "WEBP" + body;
}

inline std::string jpeg_segment(unsigned char marker, const std::string& data) {
  const uint32_t length = static_cast<uint32_t>(data.size()) + 2;
  return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)} + data;
}

// A JPEG with metadata before its frame header (marker `sof`), then the scan.
inline std::string jpeg(unsigned char sof, uint32_t width, uint32_t height) {
  const std::string frame = std::string("\x08", 1) + be32_bytes(height << 16 | width).substr(0, 4) + "\x01\x01\x11\x00";
  return std::string("\xff\xd8", 2) + jpeg_segment(0xe0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)) +
         jpeg_segment(0xe1, "Exif" + std::string(3000, 'x')) + jpeg_segment(0xc4, std::string(20, '\0')) +
         jpeg_segment(sof, frame) + jpeg_segment(0xda, std::string(8, '\0'));
}

// The same JPEG with `comments` comment segments before everything else.
inline std::string jpeg_after_comments(uint32_t width, uint32_t height, int comments, size_t comment_size) {
  std::string out("\xff\xd8", 2);
  for (int i = 0; i < comments; ++i) out += jpeg_segment(0xfe, std::string(comment_size, 'c'));
  return out + jpeg(0xc0, width, height).substr(2);
}

// A progressive JPEG of `scans` scans, each a few bytes of entropy-coded data holding what such data holds
// (a stuffed 0xFF, a restart marker, fill bytes before the next marker), then its end.
inline std::string jpeg_with_scans(uint32_t width, uint32_t height, uint32_t scans) {
  std::string out = jpeg(0xc2, width, height);
  out.resize(out.size() - 12);  // without its lone scan header
  const std::string scan = jpeg_segment(0xda, std::string("\x01\x01\x00\x01\x3f\x10", 6)) +
                           std::string("\x12\xff\x00\x34\xff\xd0\x56\xff\xff", 9);
  for (uint32_t i = 0; i < scans; ++i) out += scan;
  return out + "\xff\xd9";
}

// A BMP's first bytes (RLE-compressed, so small on disk): file header, then an info header declaring its size.
inline std::string bmp(uint32_t width, uint32_t height) {
  return "BM" + le32_bytes(4096) + le32_bytes(0) + le32_bytes(54) + le32_bytes(40) + le32_bytes(width) +
         le32_bytes(height) + le16_bytes(1) + le16_bytes(8) + le32_bytes(1) + std::string(4000, '\0');
}

// A PNG whose acTL makes it an animation of `frames` frames.
inline std::string apng(uint32_t width, uint32_t height, uint32_t frames) {
  const std::string png = png_declaring(width, height);
  return png.substr(0, 33) + png_chunk("acTL", be32_bytes(frames) + be32_bytes(0)) + png.substr(33);
}

}  // namespace tessivo::testing
