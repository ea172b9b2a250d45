#pragma once
// What the projection view renders: one slide, clock face, blank slide or image.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/command_args.h"
#include "lib/projection/slide_fields.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo::projection {

// Fields in the order their JSON keys are written (the list in slide_fields.h).
struct SlidePayload {
#define TESSIVO_SLIDE_MEMBER(member, key, argument, kind, presence) \
  slide_field::presence::held<slide_field::kind::type> member{};
  TESSIVO_SLIDE_FIELDS(TESSIVO_SLIDE_MEMBER)
#undef TESSIVO_SLIDE_MEMBER

  bool operator==(const SlidePayload&) const = default;
};

// One writer for both the `update_projection` event and `get_current_slide`: optional fields as null,
// `token` left out when there is none.
void to_json(Json& out, const AreaRect& area);
void to_json(Json& out, const SlidePayload& slide);

// The payload `project_image` shows: the picture at `path`, full screen.
SlidePayload image_payload(const std::string& path);

// The most text (every text field's UTF-8 bytes together) a slide may carry. The console's slide of the largest
// song stays under it: title and lyrics of at most kMaxSongTextBytes, which the slide engine's escapes, line
// breaks and marker spans make at most 21 times longer (a group "(')" of 3 bytes becomes 62), and 64 KiB for
// the rest (paths of at most 4 KiB, fonts, colours). A Bible passage or a subtitle slide is far smaller.
std::size_t max_slide_text_bytes();
std::size_t slide_text_bytes(const SlidePayload& slide);
// Refuses a slide of more text than that, with the reason in Portuguese.
Status check_slide_size(const SlidePayload& slide);

// The arguments of `project_slide` as the page sends them.
struct ProjectSlideArgs {
  std::string monitor;
  SlidePayload slide;  // no token, no image
};

// Reads the page's arguments, `monitor` first, then the slide's in the list's order, with the command
// readers; the first bad one answers "invalid args `{key}` for command `{command}`: {fault}". A slide of more
// text than max_slide_text_bytes() is refused (check_slide_size).
Result<ProjectSlideArgs> read_project_slide_args(const ArgReader& args);
// The same for a JSON object of `project_slide`'s arguments held elsewhere (an entry of `prepare_slides`).
Result<ProjectSlideArgs> read_project_slide_args(const Json& args);

// A present, non-null area argument: an object with top, left, width and height, or an array of four numbers.
// The error is the reader's description of the fault (without the "invalid args" frame).
Result<AreaRect> read_area_rect(const Json& value);

}  // namespace tessivo::projection
