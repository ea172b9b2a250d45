#pragma once
// What the projection view renders: one slide, clock face, blank slide or image.
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"
#include "support/result.h"

namespace tessivo::projection {

// A box in percent of the projection screen; no range check.
struct AreaRect {
  double top = 0;
  double left = 0;
  double width = 0;
  double height = 0;

  bool operator==(const AreaRect&) const = default;
};

// Fields in the order their JSON keys are written.
struct SlidePayload {
  std::string title;
  std::string content;
  std::optional<std::string> background;
  std::string item_type;
  std::optional<std::string> title_color;
  std::optional<std::string> lyrics_color;
  std::optional<std::string> title_font;
  std::optional<double> title_size;
  std::optional<std::string> title_weight;
  std::optional<std::string> lyrics_font;
  std::optional<double> lyrics_size;
  std::optional<std::string> lyrics_weight;
  std::optional<std::string> projection_mode;
  std::optional<std::string> image_path;
  bool is_image = false;
  std::optional<bool> is_finished;
  std::optional<std::string> clock_bg_color;
  std::optional<std::string> clock_background;
  std::optional<std::string> clock_position;
  std::optional<AreaRect> title_area;
  std::optional<AreaRect> content_area;
  std::optional<AreaRect> lyrics_area;
  std::optional<AreaRect> bible_title_area;
  std::optional<AreaRect> bible_content_area;
  std::optional<uint64_t> token;  // only on a show that waits for the paint acknowledgement

  bool operator==(const SlidePayload&) const = default;
};

// One writer for both the `update_projection` event and `get_current_slide`: optional fields as null,
// `token` left out when there is none.
void to_json(Json& out, const AreaRect& area);
void to_json(Json& out, const SlidePayload& slide);

// The payload `project_image` shows: the picture at `path`, full screen.
SlidePayload image_payload(const std::string& path);

// The arguments of `project_slide` as the page sends them.
struct ProjectSlideArgs {
  std::string monitor;
  SlidePayload slide;  // no token, no image
};

// Reads the page's arguments in their fixed order; the first bad one answers
// "invalid args `{key}` for command `project_slide`: {fault}".
Result<ProjectSlideArgs> read_project_slide_args(const Json& args);

// A present, non-null area argument: an object with top, left, width and height, or an array of four numbers.
// The error is the reader's description of the fault (without the "invalid args" frame).
Result<AreaRect> read_area_rect(const Json& value);

}  // namespace tessivo::projection
