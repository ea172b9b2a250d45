/*
 * Turns a Range header and a file size into the status, offset and length to serve. The syntax is
 * settled first, and text that is not one readable byte range gets the whole file. Only then are
 * the numbers held against the size: a range that covers no byte of the file gets 416, the rest
 * 206.
 */
#include "lib/byte_range.h"

#include <charconv>

#include <fmt/format.h>

namespace tessivo {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only (no sign, no space): none when empty, not a number or too large.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t value = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // "12x" stops before the end and a number over 64 bits sets the error, so neither passes.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteRangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t size) {
  const ByteRangeAnswer whole{200, 0, size, {}};
  if (!header) return whole;
  std::string_view text = trim(*header);
  constexpr std::string_view unit = "bytes=";
  if (text.substr(0, unit.size()) != unit) return whole;
  text = trim(text.substr(unit.size()));
  if (text.find(',') != std::string_view::npos) return whole;
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = trim(text.substr(0, dash)), last_text = trim(text.substr(dash + 1));
  const auto first = number(first_text), last = number(last_text);
  // An empty side is allowed, as in "bytes=5-"; a side with text that is no number is not.
  if ((!first_text.empty() && !first) || (!last_text.empty() && !last)) return whole;

  std::uint64_t from = 0, to = 0;  // inclusive
  if (first) {
    if (last && *last < *first) return whole;  // syntactically invalid: ignored
    // Also catches an empty file, so size - 1 below cannot wrap around.
    if (*first >= size) return {416, 0, 0, fmt::format("bytes */{}", size)};
    from = *first;
    // An end past the file is cut back: "bytes=900-2000" of 1000 bytes serves 900 to 999.
    to = last && *last < size ? *last : size - 1;
  } else {
    if (!last) return whole;  // "bytes=-"
    if (*last == 0 || size == 0) return {416, 0, 0, fmt::format("bytes */{}", size)};
    // The last n bytes: "bytes=-200" of 1000 starts at 800, and "bytes=-5000" starts at 0.
    from = *last >= size ? 0 : size - *last;
    to = size - 1;
  }
  // Both ends are included, hence the + 1: 900 to 999 is 100 bytes.
  return {206, from, to - from + 1, fmt::format("bytes {}-{}/{}", from, to, size)};
}

}  // namespace tessivo
