/*
 * Feeds header text and a file size to answer_range and checks the status, offset, length and
 * Content-Range text that come back. One table holds single ranges, answered with 206 or 416; the
 * other holds text that is answered with 200 and the whole file. The tests share no state.
 */
#include "lib/byte_range.h"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

TEST(ByteRange, AnswersEachFormOfOneRange) {
  struct Case {
    const char* header;
    std::uint64_t size;
    int status;
    // Both ends of a range are inclusive, so 200-299 is 100 bytes and a 1000-byte file ends at
    // 999.
    std::uint64_t offset, length;
    const char* content_range;
  };
  const Case cases[] = {
      {"bytes=0-", 1000, 206, 0, 1000, "bytes 0-999/1000"},        // what a media player asks first
      {"bytes=200-299", 1000, 206, 200, 100, "bytes 200-299/1000"},
      {"bytes=900-5000", 1000, 206, 900, 100, "bytes 900-999/1000"},  // an end past the file is cut to it
      {"bytes=999-999", 1000, 206, 999, 1, "bytes 999-999/1000"},
      {"bytes=-100", 1000, 206, 900, 100, "bytes 900-999/1000"},     // the last 100
      {"bytes=-5000", 1000, 206, 0, 1000, "bytes 0-999/1000"},
      {" bytes= 10 - 19 ", 1000, 206, 10, 10, "bytes 10-19/1000"},
      {"bytes=1000-", 1000, 416, 0, 0, "bytes */1000"},              // a seek past the end
      {"bytes=0-", 0, 416, 0, 0, "bytes */0"},
      {"bytes=-0", 1000, 416, 0, 0, "bytes */1000"},
  };
  for (const Case& c : cases) {
    const ByteRangeAnswer a = answer_range(c.header, c.size);
    EXPECT_EQ(a.status, c.status) << c.header;
    EXPECT_EQ(a.offset, c.offset) << c.header;
    EXPECT_EQ(a.length, c.length) << c.header;
    EXPECT_EQ(a.content_range, c.content_range) << c.header;
  }
}

TEST(ByteRange, AnythingElseIsTheWholeFile) {
  for (const char* header : {"", "bytes", "bytes=", "bytes=-", "items=0-9", "bytes=9-0", "bytes=a-9", "bytes=0-9x",
                             "bytes=+1-9", "bytes=0-9,20-29", "bytes=99999999999999999999-"}) {
    // The twenty-digit start does not fit in 64 bits and gives 200, while the readable bytes=1000-
    // gives 416 for the same size.
    const ByteRangeAnswer a = answer_range(header, 1000);
    EXPECT_EQ(a.status, 200) << header;
    EXPECT_EQ(a.offset, 0u) << header;
    EXPECT_EQ(a.length, 1000u) << header;
  }
  EXPECT_EQ(answer_range(std::nullopt, 1000).status, 200);
}

}  // namespace
}  // namespace tessivo
