/*
 * Reads a slide from a command's JSON arguments, limits how much text it carries and writes it out
 * again as JSON. The field list is a macro expanded once for each of these jobs, and the kind and
 * presence tags of a field pick its code at compile time, so a change to the list reaches reading,
 * counting and writing together. Reading stops at the first fault, and the size is checked last,
 * when all the arguments are in.
 */
#include "lib/projection/payload.h"

#include <fmt/format.h>

#include <type_traits>

#include "db/song_limits.h"
#include "lib/command_args.h"

namespace tessivo::projection {

namespace {

Error invalid_type(const Json& v, std::string_view expected) {
  return err(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

Result<double> read_f64(const Json& v) {
  // Integers pass too and are converted, so 50 reads as 50.0, while the string "50" is refused.
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

using slide_field::Written;

// Presence decides what an unset optional becomes: null under or_null, no key at all in the last
// branch.
template <class Presence, class T>
void write_field(Json& out, const char* key, const T& value) {
  if constexpr (Presence::written == Written::always)
    out[key] = value;
  else if constexpr (Presence::written == Written::or_null)
    out[key] = or_null(value);
  else if (value)
    out[key] = *value;
}

// The command reader of a kind, as the field is required or may be left out.
template <class Kind, class Presence>
auto read_field(const ArgReader& a, const char* key) {
  constexpr bool required = std::is_same_v<Presence, slide_field::required>;
  static_assert(required || std::is_same_v<Presence, slide_field::optional>);
  if constexpr (std::is_same_v<Kind, slide_field::text>) {
    if constexpr (required) return a.text(key); else return a.opt_text(key);
  } else if constexpr (std::is_same_v<Kind, slide_field::number>) {
    if constexpr (required) return a.f64(key); else return a.opt_f64(key);
  } else if constexpr (std::is_same_v<Kind, slide_field::flag>) {
    if constexpr (required) return a.boolean(key); else return a.opt_boolean(key);
  } else {
    // A new kind used by an argument stops the build here until it has a branch, instead of being
    // read as an area.
    static_assert(std::is_same_v<Kind, slide_field::area>, "no command reader for this kind");
    if constexpr (required) return a.parsed(key, read_area_rect); else return a.opt_parsed(key, read_area_rect);
  }
}

// Reads the field's argument into its member; a field the program sets is not an argument.
template <class Kind, class Presence, class T>
Status read_into(const ArgReader& a, const char* key, T& member) {
  // Discarded at compile time for such a field, so read_field, which accepts only required and
  // optional, is not instantiated for it and the member keeps its default.
  if constexpr (!Presence::argument) {
    return ok_status();
  } else {
    auto value = read_field<Kind, Presence>(a, key);
    if (!value) return std::move(value).take_error();
    member = std::move(*value);
    return ok_status();
  }
}

}  // namespace

void to_json(Json& out, const AreaRect& area) {
  out = Json::object();
  out["top"] = area.top;
  out["left"] = area.left;
  out["width"] = area.width;
  out["height"] = area.height;
}

void to_json(Json& out, const SlidePayload& s) {
  out = Json::object();
#define TESSIVO_WRITE_FIELD(member, key, argument, kind, presence) write_field<slide_field::presence>(out, key, s.member);
  TESSIVO_SLIDE_FIELDS(TESSIVO_WRITE_FIELD)
#undef TESSIVO_WRITE_FIELD
}

namespace {

template <class Kind, class T>
std::size_t text_bytes(const T& value) {
  // Only text kinds count towards the limit; an unset optional text counts as 0.
  if constexpr (!std::is_same_v<Kind, slide_field::text>)
    return 0;
  else if constexpr (std::is_same_v<T, std::string>)
    return value.size();
  else
    return value ? value->size() : 0;
}

// Rounds up: 1024 bytes give 1 and 1025 give 2.
std::size_t kib(std::size_t bytes) { return (bytes + 1023) / 1024; }

}  // namespace

std::size_t max_slide_text_bytes() { return 21 * kMaxSongTextBytes + 64 * 1024; }

std::size_t slide_text_bytes(const SlidePayload& s) {
  std::size_t total = 0;
#define TESSIVO_TEXT_BYTES(member, key, arg, kind, presence) total += text_bytes<slide_field::kind>(s.member);
  TESSIVO_SLIDE_FIELDS(TESSIVO_TEXT_BYTES)
#undef TESSIVO_TEXT_BYTES
  return total;
}

Status check_slide_size(const SlidePayload& slide) {
  const std::size_t bytes = slide_text_bytes(slide);
  // Compared in bytes, so a slide exactly at the limit passes; the rounded figures serve only the
  // message.
  if (bytes <= max_slide_text_bytes()) return ok_status();
  return err(fmt::format("Slide grande demais: {} KB de texto; o máximo é {} KB", kib(bytes),
                         kib(max_slide_text_bytes())));
}

SlidePayload image_payload(const std::string& path) {
  SlidePayload slide;
  slide.item_type = "image";
  slide.image_path = path;
  slide.is_image = true;
  return slide;
}

Result<AreaRect> read_area_rect(const Json& value) {
  // Runs parallel to targets: entry i names the key whose value goes into target i, and gives the
  // order of the array form, so the two must change together.
  static constexpr const char* kFields[] = {"top", "left", "width", "height"};
  AreaRect area;
  double* targets[] = {&area.top, &area.left, &area.width, &area.height};

  if (value.is_array()) {
    for (size_t i = 0; i < 4; ++i) {
      // Reached only after the elements before it were read: [1, 2] fails at i = 2 with "invalid
      // length 2", but ["x"] fails on its type first.
      if (i == value.size())
        return err(fmt::format("invalid length {}, expected struct AreaRect with 4 elements", i));
      Result<double> n = read_f64(value[i]);
      if (!n) return std::move(n).take_error();
      *targets[i] = *n;
    }
    // Checked after the four reads, so a wrong type among the first four is reported before the
    // excess length.
    if (value.size() > 4)
      return err(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    return area;
  }
  if (value.is_object()) {
    bool seen[4] = {false, false, false, false};
    // A wrong type is reported in the order the keys came, before any missing key.
    for (const auto& [key, member] : value.items()) {
      for (size_t i = 0; i < 4; ++i) {
        // A key that matches none of the four is ignored, whatever its value.
        if (key != kFields[i]) continue;
        Result<double> n = read_f64(member);
        if (!n) return std::move(n).take_error();
        *targets[i] = *n;
        seen[i] = true;
      }
    }
    // Absent keys are reported in kFields order: {"width": 1} names `top`.
    for (size_t i = 0; i < 4; ++i)
      if (!seen[i]) return err(fmt::format("missing field `{}`", kFields[i]));
    return area;
  }
  return invalid_type(value, "struct AreaRect");
}

Result<ProjectSlideArgs> read_project_slide_args(const ArgReader& a) {
  ProjectSlideArgs out;
  Result<std::string> monitor = a.text("monitor");
  if (!monitor) return std::move(monitor).take_error();
  out.monitor = std::move(*monitor);
  // The fields the page gives, in the list's order; the first bad one ends the reading.
#define TESSIVO_READ_FIELD(member, key, argument, kind, presence)                                          \
  if (Status read = read_into<slide_field::kind, slide_field::presence>(a, argument, out.slide.member); !read) \
    return std::move(read).take_error();
  // Each expansion can return from this function, so a bad argument leaves the later ones unread
  // and no partly filled slide gets out.
  TESSIVO_SLIDE_FIELDS(TESSIVO_READ_FIELD)
#undef TESSIVO_READ_FIELD
  if (Status size = check_slide_size(out.slide); !size) return std::move(size).take_error();
  return out;
}

Result<ProjectSlideArgs> read_project_slide_args(const Json& args) {
  // The command name is fixed, so a fault in an entry of `prepare_slides` is also worded as one of
  // `project_slide`; read_prepared_slides puts the entry's index in front.
  return read_project_slide_args(ArgReader(args, "project_slide"));
}

}  // namespace tessivo::projection
