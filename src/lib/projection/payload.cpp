#include "lib/projection/payload.h"

#include <fmt/format.h>

#include "lib/command_args.h"

namespace tessivo::projection {

namespace {

Error invalid_type(const Json& v, std::string_view expected) {
  return err(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

Result<double> read_f64(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

constexpr std::string_view kCommand = "project_slide";

Error invalid_args(std::string_view key, const std::string& fault) {
  return err(fmt::format("invalid args `{}` for command `{}`: {}", key, kCommand, fault));
}

struct ArgReader {
  const Json& args;

  const Json* find(std::string_view key) const {
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
  }

  Result<std::string> required_string(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return invalid_args(key, fmt::format("command {} missing required key {}", kCommand, key));
    if (!v->is_string()) return invalid_args(key, invalid_type(*v, "a string").text);
    return v->get<std::string>();
  }

  // Missing and null are both none.
  template <class T, class ReadFn>
  Result<std::optional<T>> optional(std::string_view key, ReadFn read) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<T>{};
    Result<T> value = read(*v);
    if (!value) return invalid_args(key, value.error());
    return std::optional<T>(std::move(*value));
  }

  Result<std::optional<std::string>> optional_string(std::string_view key) const {
    return optional<std::string>(key, [](const Json& v) -> Result<std::string> {
      if (!v.is_string()) return invalid_type(v, "a string");
      return v.get<std::string>();
    });
  }
  Result<std::optional<double>> optional_f64(std::string_view key) const { return optional<double>(key, read_f64); }
  Result<std::optional<bool>> optional_bool(std::string_view key) const {
    return optional<bool>(key, [](const Json& v) -> Result<bool> {
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      return v.get<bool>();
    });
  }
  Result<std::optional<AreaRect>> optional_area(std::string_view key) const {
    return optional<AreaRect>(key, read_area_rect);
  }
};

// Moves a read value into its field, or hands the error on.
#define TESSIVO_READ(target, expr)              \
  do {                                          \
    auto read_value_ = (expr);                  \
    if (!read_value_) return std::move(read_value_).take_error(); \
    (target) = std::move(*read_value_);         \
  } while (false)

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
  out["title"] = s.title;
  out["content"] = s.content;
  out["background"] = or_null(s.background);
  out["item_type"] = s.item_type;
  out["title_color"] = or_null(s.title_color);
  out["lyrics_color"] = or_null(s.lyrics_color);
  out["title_font"] = or_null(s.title_font);
  out["title_size"] = or_null(s.title_size);
  out["title_weight"] = or_null(s.title_weight);
  out["lyrics_font"] = or_null(s.lyrics_font);
  out["lyrics_size"] = or_null(s.lyrics_size);
  out["lyrics_weight"] = or_null(s.lyrics_weight);
  out["projection_mode"] = or_null(s.projection_mode);
  out["image_path"] = or_null(s.image_path);
  out["is_image"] = s.is_image;
  out["is_finished"] = or_null(s.is_finished);
  out["clock_bg_color"] = or_null(s.clock_bg_color);
  out["clock_background"] = or_null(s.clock_background);
  out["clock_position"] = or_null(s.clock_position);
  out["title_area"] = or_null(s.title_area);
  out["content_area"] = or_null(s.content_area);
  out["lyrics_area"] = or_null(s.lyrics_area);
  out["bible_title_area"] = or_null(s.bible_title_area);
  out["bible_content_area"] = or_null(s.bible_content_area);
  if (s.token) out["token"] = *s.token;
}

SlidePayload image_payload(const std::string& path) {
  SlidePayload slide;
  slide.item_type = "image";
  slide.image_path = path;
  slide.is_image = true;
  return slide;
}

Result<AreaRect> read_area_rect(const Json& value) {
  static constexpr const char* kFields[] = {"top", "left", "width", "height"};
  AreaRect area;
  double* targets[] = {&area.top, &area.left, &area.width, &area.height};

  if (value.is_array()) {
    for (size_t i = 0; i < 4; ++i) {
      if (i == value.size())
        return err(fmt::format("invalid length {}, expected struct AreaRect with 4 elements", i));
      Result<double> n = read_f64(value[i]);
      if (!n) return std::move(n).take_error();
      *targets[i] = *n;
    }
    if (value.size() > 4)
      return err(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    return area;
  }
  if (value.is_object()) {
    bool seen[4] = {false, false, false, false};
    // A wrong type is reported in the order the keys came, before any missing key.
    for (const auto& [key, member] : value.items()) {
      for (size_t i = 0; i < 4; ++i) {
        if (key != kFields[i]) continue;
        Result<double> n = read_f64(member);
        if (!n) return std::move(n).take_error();
        *targets[i] = *n;
        seen[i] = true;
      }
    }
    for (size_t i = 0; i < 4; ++i)
      if (!seen[i]) return err(fmt::format("missing field `{}`", kFields[i]));
    return area;
  }
  return invalid_type(value, "struct AreaRect");
}

Result<ProjectSlideArgs> read_project_slide_args(const Json& args) {
  const ArgReader r{args};
  ProjectSlideArgs out;
  SlidePayload& s = out.slide;
  TESSIVO_READ(out.monitor, r.required_string("monitor"));
  TESSIVO_READ(s.title, r.required_string("title"));
  TESSIVO_READ(s.content, r.required_string("content"));
  TESSIVO_READ(s.background, r.optional_string("background"));
  TESSIVO_READ(s.item_type, r.required_string("itemType"));
  TESSIVO_READ(s.title_color, r.optional_string("titleColor"));
  TESSIVO_READ(s.lyrics_color, r.optional_string("lyricsColor"));
  TESSIVO_READ(s.title_font, r.optional_string("titleFont"));
  TESSIVO_READ(s.title_size, r.optional_f64("titleSize"));
  TESSIVO_READ(s.title_weight, r.optional_string("titleWeight"));
  TESSIVO_READ(s.lyrics_font, r.optional_string("lyricsFont"));
  TESSIVO_READ(s.lyrics_size, r.optional_f64("lyricsSize"));
  TESSIVO_READ(s.lyrics_weight, r.optional_string("lyricsWeight"));
  TESSIVO_READ(s.projection_mode, r.optional_string("projectionMode"));
  TESSIVO_READ(s.is_finished, r.optional_bool("isFinished"));
  TESSIVO_READ(s.clock_bg_color, r.optional_string("clockBgColor"));
  TESSIVO_READ(s.clock_background, r.optional_string("clockBackground"));
  TESSIVO_READ(s.clock_position, r.optional_string("clockPosition"));
  TESSIVO_READ(s.title_area, r.optional_area("titleArea"));
  TESSIVO_READ(s.content_area, r.optional_area("contentArea"));
  TESSIVO_READ(s.lyrics_area, r.optional_area("lyricsArea"));
  TESSIVO_READ(s.bible_title_area, r.optional_area("bibleTitleArea"));
  TESSIVO_READ(s.bible_content_area, r.optional_area("bibleContentArea"));
  return out;
}

}  // namespace tessivo::projection
