/*
 * Checks how the arguments of project_slide become a SlidePayload and how that payload is written
 * as JSON for the view. Arguments arrive with camelCase keys and leave in snake_case; the monitor
 * is kept beside the slide, not in it. Most tests start from the same small valid set of
 * arguments, change it, and compare the value read or the full error text. The order of keys, the
 * choice between null and a missing key, and the wording of errors are all part of what is fixed
 * here.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/song_limits.h"
#include "lib/projection/payload.h"

using namespace tessivo;
using namespace tessivo::projection;

namespace {

// The smallest set that reads without error. Each call returns a new object, so a test can change
// or erase keys without touching another's.
Json minimal_args() { return Json{{"monitor", "HDMI-1"}, {"title", "Hino"}, {"content", "Letra"}, {"itemType", "song"}}; }

// Keeps the order in which the object yields its keys, so comparing the result checks the order as
// well as the names.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

}  // namespace

// Optional values that were not given are written as null, so the view finds their keys in any
// case. The token is the exception: its key is absent until a token is set, and then it comes
// last.
TEST(SlidePayloadJson, KeysInOrderOptionalsNullTokenOnlyWhenPresent) {
  Result<ProjectSlideArgs> args = read_project_slide_args(minimal_args());
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->monitor, "HDMI-1");
  Json j = Json(args->slide);
  const std::vector<std::string> expected = {
      "title",          "content",        "background",       "item_type",      "title_color",
      "lyrics_color",   "title_font",     "title_size",       "title_weight",   "lyrics_font",
      "lyrics_size",    "lyrics_weight",  "projection_mode",  "image_path",     "is_image",
      "is_finished",    "clock_bg_color", "clock_background", "clock_position", "title_area",
      "content_area",   "lyrics_area",    "bible_title_area", "bible_content_area"};
  EXPECT_EQ(keys_of(j), expected);
  EXPECT_EQ(j["is_image"], false);
  for (const char* optional : {"background", "title_color", "title_size", "is_finished", "bible_content_area"})
    EXPECT_TRUE(j[optional].is_null()) << optional;

  // A copy, so the same slide is seen with and without a token. The area is given as whole numbers
  // but written as 0.0 and 11.0, because its sides are floating point.
  SlidePayload with_token = args->slide;
  with_token.token = 7;
  with_token.title_area = AreaRect{0, 0, 100, 11};
  Json t = Json(with_token);
  EXPECT_EQ(keys_of(t).back(), "token");
  EXPECT_EQ(t["token"], 7u);
  EXPECT_EQ(to_json_text(t["title_area"]), R"({"top":0.0,"left":0.0,"width":100.0,"height":11.0})");
}

// An image slide has empty texts rather than null ones, and its path goes through unchanged, with
// the space and accented letters kept.
TEST(SlidePayloadJson, ImagePayload) {
  const std::string path = "/dados/images/ação 1.png";
  Json j = Json(image_payload(path));
  EXPECT_EQ(j["item_type"], "image");
  EXPECT_EQ(j["title"], "");
  EXPECT_EQ(j["content"], "");
  EXPECT_EQ(j["is_image"], true);
  EXPECT_EQ(j["image_path"], path);
  EXPECT_TRUE(j["is_finished"].is_null());
  EXPECT_FALSE(j.contains("token"));
}

// An empty background stays an empty string and is not turned into null, while a null titleColor
// reads as not given. The whole number 48 is accepted where a floating-point size is expected.
TEST(ProjectSlideArgs, ValuesTakenAsReceived) {
  Json a = minimal_args();
  a["background"] = "";
  a["titleSize"] = 48;
  a["lyricsSize"] = 36.5;
  a["isFinished"] = true;
  a["titleColor"] = nullptr;
  // Every area its own value, so one written in another's place shows.
  a["titleArea"] = Json::array({0, 0, 100, 11});
  // An array is read as top, left, width, height: here top 11, left 1, width 98 and height 89. The
  // object form on the next line may hold an unknown key, which is ignored.
  a["contentArea"] = Json::array({11, 1, 98, 89});
  a["lyricsArea"] = Json{{"top", 20}, {"left", 5}, {"width", 90}, {"height", 75}, {"extra", "x"}};
  a["bibleTitleArea"] = Json::array({2, 3, 94, 12});
  a["bibleContentArea"] = Json::array({15, 4, 92, 80});
  Result<ProjectSlideArgs> r = read_project_slide_args(a);
  ASSERT_TRUE(r) << r.error();
  const SlidePayload& s = r->slide;
  EXPECT_EQ(s.background, std::optional<std::string>(""));
  EXPECT_EQ(Json(s)["background"], "");
  EXPECT_EQ(s.title_size, 48.0);
  EXPECT_EQ(s.lyrics_size, 36.5);
  EXPECT_EQ(s.is_finished, true);
  EXPECT_FALSE(s.title_color);
  EXPECT_EQ(s.title_area, (AreaRect{0, 0, 100, 11}));
  EXPECT_EQ(s.lyrics_area, (AreaRect{20, 5, 90, 75}));
  const Json out = Json(s);
  // Goes through the written JSON, so a mix-up between two areas is caught whether it happens in
  // reading or in writing.
  for (const auto& [key, area] : std::vector<std::pair<const char*, AreaRect>>{{"title_area", {0, 0, 100, 11}},
                                                                               {"content_area", {11, 1, 98, 89}},
                                                                               {"lyrics_area", {20, 5, 90, 75}},
                                                                               {"bible_title_area", {2, 3, 94, 12}},
                                                                               {"bible_content_area", {15, 4, 92, 80}}})
    EXPECT_EQ(out[key], Json(area)) << key;
  EXPECT_FALSE(s.is_image);
  EXPECT_FALSE(s.token);
}

// A missing key and a null one give different messages: the first is a missing required key, the
// second a wrong type. Each message names the argument as the caller spelled it.
TEST(ProjectSlideArgs, FirstBadArgumentNamedInTableOrder) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string expected;
  } cases[] = {
      {"title null", [](Json& a) { a["title"] = nullptr; },
       "invalid args `title` for command `project_slide`: invalid type: null, expected a string"},
      {"monitor missing", [](Json& a) { a.erase("monitor"); },
       "invalid args `monitor` for command `project_slide`: command project_slide missing required key monitor"},
      {"content number", [](Json& a) { a["content"] = 5; },
       "invalid args `content` for command `project_slide`: invalid type: integer `5`, expected a string"},
      {"itemType before titleColor",
       [](Json& a) {
         // Two arguments are wrong at once. itemType is reported because it is read before
         // titleColor, and reading stops at the first error.
         a.erase("itemType");
         a["titleColor"] = 3;
       },
       "invalid args `itemType` for command `project_slide`: command project_slide missing required key itemType"},
      {"isFinished as text", [](Json& a) { a["isFinished"] = "true"; },
       "invalid args `isFinished` for command `project_slide`: invalid type: string \"true\", expected a boolean"},
      {"titleSize as text", [](Json& a) { a["titleSize"] = "48"; },
       "invalid args `titleSize` for command `project_slide`: invalid type: string \"48\", expected f64"},
      {"area as text", [](Json& a) { a["contentArea"] = "0,0,1,1"; },
       "invalid args `contentArea` for command `project_slide`: invalid type: string \"0,0,1,1\", expected struct "
       "AreaRect"},
      {"area of three", [](Json& a) { a["bibleTitleArea"] = Json::array({1, 2, 3}); },
       "invalid args `bibleTitleArea` for command `project_slide`: invalid length 3, expected struct AreaRect with 4 "
       "elements"},
  };
  for (const auto& c : cases) {
    // Starts again from valid arguments, so each case holds only its own fault.
    Json a = minimal_args();
    c.change(a);
    Result<ProjectSlideArgs> r = read_project_slide_args(a);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

// The slide's arguments are read by the readers every command uses: a bytes payload is refused as any
// command refuses it, even when the arguments would read.
TEST(ProjectSlideArgs, ReadByTheCommandReaders) {
  // These arguments read well by themselves, so the refusal can only come from the bytes flag. The
  // error names monitor because it is the first argument read.
  const Json args = minimal_args();
  const bool bytes = true;
  Result<ProjectSlideArgs> r = read_project_slide_args(ArgReader(args, "project_slide", bytes));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `monitor` for command `project_slide`: command project_slide expected a value for key monitor "
            "but the IPC call used a bytes payload");
}

// Every text field counts towards the bound, the slide of the largest song stays under it, and a slide past
// it is refused whole, with its size and the bound in the reason.
TEST(ProjectSlideArgs, TextBoundCountsEveryTextField) {
  const size_t bound = max_slide_text_bytes();
  EXPECT_GE(bound, 21 * kMaxSongTextBytes);
  struct Case {
    const char* name;
    // The sums below leave out the 6 bytes of "HDMI-1": the monitor is not part of the slide's
    // text and does not count towards the bound.
    std::function<void(Json&, size_t)> fill;  // brings the slide's text to the size given
  } cases[] = {
      {"content", [](Json& a, size_t n) { a["content"] = std::string(n - 8, 'x'); }},  // "Hino", "song" besides
      {"title", [](Json& a, size_t n) {
         // With the content empty, only the 4 bytes of "song" remain besides the title, hence n -
         // 4.
         a["content"] = "";
         a["title"] = std::string(n - 4, 't');
       }},
      {"spread over texts", [](Json& a, size_t n) {
         // The last text takes what the divisions leave over, so the sum is exact for any n. For n
         // = 1027: 513 + 256 + 254, and 4 for "song", make 1027.
         a["title"] = "";
         a["content"] = std::string(n / 2, 'c');
         a["clockBackground"] = std::string(n / 4, 'p');
         a["lyricsFont"] = std::string(n - n / 2 - n / 4 - 4, 'f');  // "song" is the item type
       }},
  };
  for (const auto& c : cases) {
    // The bound itself is accepted and one byte more is refused, so a comparison off by one fails
    // on either side.
    for (const size_t size : {bound, bound + 1}) {
      Json a = minimal_args();
      c.fill(a, size);
      Result<ProjectSlideArgs> r = read_project_slide_args(a);
      if (size == bound) {
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(slide_text_bytes(r->slide), bound) << c.name;
      } else {
        ASSERT_FALSE(r) << c.name;
        // One byte over already reads as the next KB, as rounding up gives: with a bound of 2048
        // bytes, 2049 would be reported as 3 KB against a maximum of 2 KB. The two figures
        // therefore differ even for the smallest excess.
        EXPECT_EQ(r.error(), fmt::format("Slide grande demais: {} KB de texto; o máximo é {} KB", bound / 1024 + 1,
                                         bound / 1024))
            << c.name;
      }
    }
  }
}

// Objects and arrays are both accepted, with whole or fractional numbers. An array must have
// exactly four, and too many gives another message than too few. When several keys are missing the
// first in field order is named: with only width given, that is top.
TEST(AreaRectReading, ObjectAndArrayForms) {
  struct Case {
    Json value;
    std::string error;  // empty: accepted
  } cases[] = {
      {Json{{"top", 1.5}, {"left", 2}, {"width", 3}, {"height", 4}}, ""},
      {Json::array({1, 2, 3, 4}), ""},
      {Json::array({1, 2, 3, 4, 5}), "invalid length 5, expected fewer elements in array"},
      {Json::array(), "invalid length 0, expected struct AreaRect with 4 elements"},
      {Json::array({1, "x", 3, 4}), "invalid type: string \"x\", expected f64"},
      {Json{{"top", 1}, {"left", 2}, {"width", 3}}, "missing field `height`"},
      {Json{{"width", 3}}, "missing field `top`"},
      // A wrong type is reported even when keys are missing.
      {Json{{"left", nullptr}}, "invalid type: null, expected f64"},
      {Json(true), "invalid type: boolean `true`, expected struct AreaRect"},
      {Json(12), "invalid type: integer `12`, expected struct AreaRect"},
  };
  // Cases with an error text must fail with exactly that text; the others only have to read.
  for (const auto& c : cases) {
    Result<AreaRect> r = read_area_rect(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.value.dump() << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_EQ(r.error(), c.error) << c.value.dump();
    }
  }
  // Four different numbers, so two sides swapped in reading would show: top 0, left 11, width 89,
  // height 100.
  EXPECT_EQ(*read_area_rect(Json::array({0, 11, 89, 100})), (AreaRect{0, 11, 89, 100}));
}
