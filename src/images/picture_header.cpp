#include "images/picture_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

namespace tessivo::images {

namespace {

// Reads of a file through one window of its bytes: a walk over many small segments costs no more system
// calls than reading the file once.
class FileWindow {
 public:
  explicit FileWindow(int fd) : fd_(fd) {
    struct stat st {};
    size_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  }
  uint64_t size() const { return size_; }

  // Up to `n` (at most kWindow) bytes at `offset`; fewer at the end of the file or on an error.
  std::string_view at(uint64_t offset, size_t n) {
    if (offset >= size_) return {};
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    if (offset < start_ || offset + n > start_ + bytes_.size()) fill(offset);
    const size_t from = static_cast<size_t>(offset - start_);
    return std::string_view(bytes_).substr(from, std::min(n, bytes_.size() - from));
  }

  // The bytes from `offset` to the end of the window, reading the next window only when `offset` is
  // outside this one: for walks that go byte by byte.
  std::string_view from(uint64_t offset) {
    if (offset >= size_) return {};
    if (offset < start_ || offset >= start_ + bytes_.size()) fill(offset);
    return std::string_view(bytes_).substr(static_cast<size_t>(offset - start_));
  }

  static constexpr size_t kWindow = 1 << 16;

 private:
  void fill(uint64_t offset) {
    start_ = offset;
    bytes_.assign(static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - offset)), '\0');
    size_t got = 0;
    while (got < bytes_.size()) {
      const ssize_t r = ::pread(fd_, bytes_.data() + got, bytes_.size() - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    bytes_.resize(got);
  }

  int fd_;
  uint64_t size_ = 0;
  uint64_t start_ = 0;
  std::string bytes_;
};

uint32_t byte(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }
uint32_t be16(std::string_view b, size_t i) { return byte(b, i) << 8 | byte(b, i + 1); }
uint32_t be32(std::string_view b, size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
uint32_t le16(std::string_view b, size_t i) { return byte(b, i) | byte(b, i + 1) << 8; }
uint32_t le24(std::string_view b, size_t i) { return le16(b, i) | byte(b, i + 2) << 16; }
uint32_t le32(std::string_view b, size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }

// IHDR first; an acTL before the first IDAT makes it an animation of that many frames.
std::optional<PictureSize> png_size(FileWindow& file) {
  const std::string_view head = file.at(0, 24);
  if (head.size() < 24 || head.substr(12, 4) != "IHDR") return std::nullopt;
  PictureSize size{be32(head, 16), be32(head, 20)};
  for (uint64_t at = 8;;) {
    const std::string_view chunk = file.at(at, 12);
    if (chunk.size() < 8) break;
    const std::string_view type = chunk.substr(4, 4);
    if (type == "IDAT" || type == "IEND") break;
    if (type == "acTL" && chunk.size() >= 12) {
      size.frames = std::max<uint32_t>(1, be32(chunk, 8));
      break;
    }
    at += 12 + uint64_t{be32(chunk, 0)};
  }
  return size;
}

// The canvas of VP8X, every ANMF frame of an animation counted; the lone frame of VP8 and VP8L.
std::optional<PictureSize> webp_size(FileWindow& file) {
  const std::string_view head = file.at(0, 30);
  if (head.size() < 30) return std::nullopt;
  const std::string_view chunk = head.substr(12, 4);
  if (chunk == "VP8L" && byte(head, 20) == 0x2f) {
    const uint32_t bits = le32(head, 21);
    return PictureSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8 " && head.substr(23, 3) == "\x9d\x01\x2a")
    return PictureSize{le16(head, 26) & 0x3fff, le16(head, 28) & 0x3fff};
  if (chunk != "VP8X") return std::nullopt;
  PictureSize size{le24(head, 24) + 1, le24(head, 27) + 1};
  if ((byte(head, 20) & 0x02) == 0) return size;  // not animated
  uint32_t frames = 0;
  for (uint64_t at = 12; frames < UINT32_MAX;) {
    const std::string_view header = file.at(at, 8);
    if (header.size() < 8) break;
    if (header.substr(0, 4) == "ANMF") ++frames;
    const uint64_t length = le32(header, 4);
    at += 8 + length + (length & 1);
  }
  size.frames = std::max<uint32_t>(1, frames);
  return size;
}

// Walks the segments up to the frame header, to the end of the file if need be: the metadata before it
// (EXIF, ICC, comments) may be long and many.
std::optional<PictureSize> jpeg_size(FileWindow& file) {
  for (uint64_t at = 2; at < file.size();) {
    const std::string_view b = file.at(at, 9);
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
    at += 2 + uint64_t{length};
  }
  return std::nullopt;
}

// Past a scan's header, its entropy-coded bytes: the next marker is a 0xFF followed by neither a stuffed zero,
// a restart marker nor a fill byte.
uint64_t scan_end(FileWindow& file, uint64_t at) {
  while (at < file.size()) {
    const std::string_view b = file.from(at);
    if (b.empty()) return file.size();
    const size_t ff = b.find('\xff');
    if (ff == std::string_view::npos) {
      at += b.size();
      continue;
    }
    const std::string_view next = file.at(at + ff + 1, 1);
    if (next.empty()) return file.size();
    const uint32_t marker = byte(next, 0);
    if (marker != 0x00 && marker != 0xff && !(marker >= 0xd0 && marker <= 0xd7)) return at + ff;
    at += ff + 1;
  }
  return file.size();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names and first bytes of the pictures a page's engine decodes, the three this program takes and the rest.
bool named_as_picture(std::string_view path) {
  const std::string ext = ascii_lower(std::filesystem::path(path).extension().string());
  for (std::string_view known : {".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".apng", ".webp", ".gif", ".bmp", ".dib",
                                 ".ico", ".cur", ".avif", ".heic", ".heif", ".jxl", ".tif", ".tiff"})
    if (ext == known) return true;
  return false;
}

bool starts_as_picture(std::string_view head) {
  for (std::string_view magic : {std::string_view("\x89PNG", 4), std::string_view("\xff\xd8", 2), std::string_view("GIF8"),
                                 std::string_view("BM"), std::string_view("\0\0\1\0", 4), std::string_view("\0\0\2\0", 4),
                                 std::string_view("\xff\x0a", 2), std::string_view("\0\0\0\x0cJXL ", 8),
                                 std::string_view("II*\0", 4), std::string_view("MM\0*", 4)})
    if (head.starts_with(magic)) return true;
  if (head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return true;
  return head.size() >= 12 && head.substr(4, 4) == "ftyp";  // AVIF, HEIF and their kin
}

}  // namespace

std::optional<PictureSize> read_picture_size(int fd) {
  FileWindow file(fd);
  const std::string_view head = file.at(0, 12);
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return png_size(file);
  if (head.starts_with("\xff\xd8")) return jpeg_size(file);
  if (head.starts_with("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return webp_size(file);
  return std::nullopt;
}

std::optional<uint32_t> count_jpeg_scans(int fd) {
  FileWindow file(fd);
  if (!file.at(0, 2).starts_with("\xff\xd8") || !jpeg_size(file)) return std::nullopt;
  uint32_t scans = 0;
  for (uint64_t at = 2; at + 4 <= file.size() && scans < UINT32_MAX;) {
    const std::string_view b = file.at(at, 4);
    if (b.size() < 4) break;
    if (byte(b, 0) != 0xff) {  // stray bytes between segments: the decoder skips them to the next marker
      at = scan_end(file, at);
      continue;
    }
    const uint32_t marker = byte(b, 1);
    if (marker == 0xd9) break;
    if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      at += marker == 0xff ? 1 : 2;
      continue;
    }
    at += 2 + uint64_t{be16(b, 2)};
    if (marker == 0xda) {
      ++scans;
      at = scan_end(file, at);
    }
  }
  return scans;
}

uint32_t max_jpeg_scans(const PictureSize& size) {
  const uint64_t pixels = std::max<uint64_t>(1, uint64_t{size.width} * size.height);
  return static_cast<uint32_t>(std::clamp<uint64_t>(kMaxScanPixels / pixels, 1, kMaxJpegScans));
}

std::string picture_too_large_text(const PictureSize& size, std::string_view name) {
  const std::string who = name.empty() ? std::string() : fmt::format("'{}', ", name);
  const std::string frames = size.frames > 1 ? fmt::format(" em {} quadros", size.frames) : std::string();
  return fmt::format("Imagem muito grande: {}{} × {} pixels{}. Máximo {} megapixels.", who, size.width, size.height,
                     frames, kMaxPicturePixels / 1'000'000);
}

std::string not_a_picture_text(std::string_view name) {
  if (name.empty()) return "O arquivo não é uma imagem PNG, JPEG ou WebP.";
  return fmt::format("'{}' não é uma imagem PNG, JPEG ou WebP.", name);
}

Status check_picture(int fd, std::string_view name) {
  const std::optional<PictureSize> size = read_picture_size(fd);
  if (!size || size->width == 0 || size->height == 0) return err(not_a_picture_text(name));
  const unsigned __int128 pixels = static_cast<unsigned __int128>(size->width) * size->height * size->frames;
  if (pixels > kMaxPicturePixels) return err(picture_too_large_text(*size, name));
  return ok_status();
}

Status check_decode_work(int fd, std::string_view name) {
  if (Status fits = check_picture(fd, name); !fits) return fits;
  const std::optional<uint32_t> scans = count_jpeg_scans(fd);
  if (!scans) return ok_status();
  const PictureSize size = *read_picture_size(fd);
  if (*scans <= max_jpeg_scans(size)) return ok_status();
  const std::string who = name.empty() ? std::string("A imagem") : fmt::format("A imagem '{}'", name);
  return err(fmt::format("{} pede trabalho demais para decodificar: {} varreduras de {} × {} pixels. Máximo {} "
                         "varreduras nesse tamanho.",
                         who, *scans, size.width, size.height, max_jpeg_scans(size)));
}

Status check_page_file(int fd, std::string_view path) {
  char head[12] = {0};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  const std::string_view first(head, got > 0 ? static_cast<size_t>(got) : 0);
  if (!named_as_picture(path) && !starts_as_picture(first)) return ok_status();
  return check_picture(fd);
}

}  // namespace tessivo::images
