#include <chrono>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/os_error.h"
#include "support/time.h"
#include "support/uuid.h"

using namespace tessivo;
using namespace std::chrono;

TEST(FormatRfc3339, FractionUsesFewestExactDigits) {
  const auto base = sys_days{2024y / March / 5} + 7h + 8min + 9s;
  struct Case {
    nanoseconds fraction;
    const char* expected;
  } cases[] = {
      {0ns, "2024-03-05T07:08:09+00:00"},
      {120ms, "2024-03-05T07:08:09.120+00:00"},
      {1ms, "2024-03-05T07:08:09.001+00:00"},
      {1500us, "2024-03-05T07:08:09.001500+00:00"},
      {1us, "2024-03-05T07:08:09.000001+00:00"},
      {1ns, "2024-03-05T07:08:09.000000001+00:00"},
      {999999999ns, "2024-03-05T07:08:09.999999999+00:00"},
  };
  for (const auto& c : cases) {
    const auto when = time_point_cast<system_clock::duration>(base + c.fraction);
    EXPECT_EQ(format_rfc3339(when), c.expected);
  }
}

TEST(FormatRfc3339, NowIsUtcWithNumericOffset) {
  const std::string now = format_rfc3339();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << now;
}

TEST(OsError, MessageAndCodeWhateverTheLocale) {
  setlocale(LC_ALL, "");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)");
}

TEST(Uuid, VersionFourLowerCaseHyphenated) {
  std::set<std::string> seen;
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Json, StrictParseRefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":2})", false},
      {R"([{"a":1},{"a":2}])", true},
      {R"({"x":{"a":1,"a":1}})", false},
      {R"({"x":{"a":1},"y":{"a":1}})", true},
      {R"({"a":1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_strict(c.text).ok(), c.ok) << c.text;
}

TEST(Json, WritesKeysInInsertionOrderAndReplacesBadUtf8) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = nullptr;
  j["mid"] = std::string("a\xff" "b");
  EXPECT_EQ(to_json_text(j), "{\"zeta\":1,\"alpha\":null,\"mid\":\"a\xEF\xBF\xBD" "b\"}");
}
