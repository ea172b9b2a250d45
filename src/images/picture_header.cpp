#include "images/picture_header.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace tessivo::images {

namespace {

// Up to `n` bytes at `offset`; fewer at the end of the file or on an error.
std::string read_at(int fd, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

uint32_t byte(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }
uint32_t be16(std::string_view b, size_t i) { return byte(b, i) << 8 | byte(b, i + 1); }
uint32_t be32(std::string_view b, size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
uint32_t le16(std::string_view b, size_t i) { return byte(b, i) | byte(b, i + 1) << 8; }
uint32_t le24(std::string_view b, size_t i) { return le16(b, i) | byte(b, i + 2) << 16; }

std::optional<PictureSize> png_size(std::string_view head) {
  if (head.size() < 24 || head.substr(12, 4) != "IHDR") return std::nullopt;
  return PictureSize{be32(head, 16), be32(head, 20)};
}

std::optional<PictureSize> webp_size(std::string_view head) {
  if (head.size() < 30) return std::nullopt;
  const std::string_view chunk = head.substr(12, 4);
  if (chunk == "VP8X") return PictureSize{le24(head, 24) + 1, le24(head, 27) + 1};
  if (chunk == "VP8L" && byte(head, 20) == 0x2f) {
    const uint32_t bits = le16(head, 21) | le16(head, 23) << 16;
    return PictureSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8 " && head.substr(23, 3) == "\x9d\x01\x2a")
    return PictureSize{le16(head, 26) & 0x3fff, le16(head, 28) & 0x3fff};
  return std::nullopt;
}

// Walks the segments up to the frame header; the metadata before it (EXIF, ICC) may be long.
std::optional<PictureSize> jpeg_size(int fd) {
  uint64_t at = 2;
  for (int segments = 0; segments < 1024; ++segments) {
    const std::string b = read_at(fd, at, 9);
    if (b.size() < 2 || byte(b, 0) != 0xff) return std::nullopt;
    const uint32_t marker = byte(b, 1);
    if (marker == 0xff) {  // fill byte
      at += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda || b.size() < 4) return std::nullopt;  // the scan came first
    const uint32_t length = be16(b, 2);
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) return b.size() < 9 ? std::nullopt : std::optional(PictureSize{be16(b, 7), be16(b, 5)});
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> read_picture_size(int fd) {
  const std::string head = read_at(fd, 0, 30);
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return png_size(head);
  if (head.starts_with("\xff\xd8")) return jpeg_size(fd);
  if (head.starts_with("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return webp_size(head);
  return std::nullopt;
}

std::string picture_too_large_text(const PictureSize& size, std::string_view name) {
  const std::string who = name.empty() ? std::string() : fmt::format("'{}', ", name);
  return fmt::format("Imagem muito grande: {}{} × {} pixels. Máximo {} megapixels.", who, size.width, size.height,
                     kMaxPicturePixels / 1'000'000);
}

Status check_picture_pixels(int fd, std::string_view name) {
  const std::optional<PictureSize> size = read_picture_size(fd);
  if (size && uint64_t{size->width} * size->height > kMaxPicturePixels) return err(picture_too_large_text(*size, name));
  return ok_status();
}

}  // namespace tessivo::images
