#pragma once
// The answer to an HTTP Range header over a file of known size. A media player asks for the part it is
// about to play (after a seek, from where it lands), so a file is never read whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

struct ByteRangeAnswer {
  int status = 200;           // 200 the whole file, 206 a part, 416 a range past the end
  std::uint64_t offset = 0;   // first byte served
  std::uint64_t length = 0;   // bytes served
  std::string content_range;  // for 206 and 416, e.g. "bytes 0-99/1000" and "bytes */1000"
};

// One range ("bytes=a-b", "bytes=a-", "bytes=-n"); a header that is missing, malformed, of another unit or
// lists several ranges is answered with the whole file, as HTTP allows a server to.
ByteRangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace tessivo
