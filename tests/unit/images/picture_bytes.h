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

}  // namespace tessivo::testing
