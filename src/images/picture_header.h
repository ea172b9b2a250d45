#pragma once
// The pixel size a picture's header declares (PNG IHDR and acTL, JPEG SOFn, WebP VP8, VP8L, VP8X and its
// frames), read without decoding anything: a file of a few kilobytes may declare a picture that takes
// gigabytes once decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo::images {

// What a page may decode of one picture: every frame of an animation counts.
inline constexpr uint64_t kMaxPicturePixels = 120'000'000;

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frames = 1;  // an animated PNG or WebP: each frame is a whole canvas to the decoder
};

// Read with pread, so the descriptor's offset stays where it was; the walks to the size go as far as the
// file does, however many segments or chunks stand before it. None when the file is none of the three
// formats or its header ends before the size.
std::optional<PictureSize> read_picture_size(int fd);

// "Imagem muito grande: W × H pixels. Máximo 120 megapixels.", with `name` after the colon when given and
// the frames when there are more than one.
std::string picture_too_large_text(const PictureSize& size, std::string_view name = {});

// "O arquivo não é uma imagem PNG, JPEG ou WebP.", or with `name`: "'name' não é uma imagem PNG, JPEG ou WebP."
std::string not_a_picture_text(std::string_view name = {});

// Where a picture is added or handed to a page: refuses a file that cannot be read as PNG, JPEG or WebP,
// and one that declares more than kMaxPicturePixels.
Status check_picture(int fd, std::string_view name = {});

// A JPEG's scans: each is a pass of the decoder over every block of the picture, so a file of a megabyte that
// repeats a scan thousands of times takes a core for minutes. A decode may pass over the picture's pixels
// 20 times at the largest size (a progressive photo has about 10 scans), at most kMaxJpegScans times.
inline constexpr uint64_t kMaxScanPixels = 20 * kMaxPicturePixels;
inline constexpr uint32_t kMaxJpegScans = 1000;

// The scans a JPEG holds (start-of-scan markers up to its end), walking the whole file: none when the file
// is no JPEG or its frame header cannot be read.
std::optional<uint32_t> count_jpeg_scans(int fd);

// The most scans a JPEG of that size may hold.
uint32_t max_jpeg_scans(const PictureSize& size);

// Before a picture is decoded, or where one is added: check_picture, then the work the decoder is asked
// for (a JPEG's scans). Reads the whole file: not for every request of a page.
Status check_decode_work(int fd, std::string_view name = {});

// For the pages' file reads, which also carry what is no picture (recordings): a file named as a picture,
// or whose first bytes are those of any picture format a page could decode, must pass check_picture.
Status check_page_file(int fd, std::string_view path);

}  // namespace tessivo::images
