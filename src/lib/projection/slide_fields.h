#pragma once
// A slide's fields, the one list of them. The payload record, its JSON writer and the reader of
// `project_slide`'s arguments are made from it here; the pages' declaration (web/projection/slide-fields.ts)
// is written from it and a unit test fails when the two differ. The order is the payload's key order and
// the arguments' reading order: the projection page and the stored current slide rely on it.
//
// X(member, payload key, argument key, kind, presence)
//   kind:     text (a string), number (an f64), flag (a boolean), area (an AreaRect), token (a u64)
//   presence: required      an argument the page must give; always written
//             optional      an argument; missing or null is none, written as null
//             program       no argument: set by the program; always written
//             program_null  no argument: set by the program, or none written as null
//             when_set      no argument: written only when set (never as null)
#include <cstdint>
#include <optional>
#include <string>

#define TESSIVO_SLIDE_FIELDS(X)                                                \
  X(title, "title", "title", text, required)                                    \
  X(content, "content", "content", text, required)                              \
  X(background, "background", "background", text, optional)                     \
  X(item_type, "item_type", "itemType", text, required)                         \
  X(title_color, "title_color", "titleColor", text, optional)                   \
  X(lyrics_color, "lyrics_color", "lyricsColor", text, optional)                \
  X(title_font, "title_font", "titleFont", text, optional)                      \
  X(title_size, "title_size", "titleSize", number, optional)                    \
  X(title_weight, "title_weight", "titleWeight", text, optional)                \
  X(lyrics_font, "lyrics_font", "lyricsFont", text, optional)                   \
  X(lyrics_size, "lyrics_size", "lyricsSize", number, optional)                 \
  X(lyrics_weight, "lyrics_weight", "lyricsWeight", text, optional)             \
  X(projection_mode, "projection_mode", "projectionMode", text, optional)       \
  X(image_path, "image_path", "", text, program_null)                           \
  X(is_image, "is_image", "", flag, program)                                    \
  X(is_finished, "is_finished", "isFinished", flag, optional)                   \
  X(clock_bg_color, "clock_bg_color", "clockBgColor", text, optional)           \
  X(clock_background, "clock_background", "clockBackground", text, optional)    \
  X(clock_position, "clock_position", "clockPosition", text, optional)          \
  X(title_area, "title_area", "titleArea", area, optional)                      \
  X(content_area, "content_area", "contentArea", area, optional)                \
  X(lyrics_area, "lyrics_area", "lyricsArea", area, optional)                   \
  X(bible_title_area, "bible_title_area", "bibleTitleArea", area, optional)     \
  X(bible_content_area, "bible_content_area", "bibleContentArea", area, optional) \
  X(token, "token", "", token, when_set)

namespace tessivo::projection {

// A box in percent of the projection screen; no range check.
struct AreaRect {
  double top = 0;
  double left = 0;
  double width = 0;
  double height = 0;

  bool operator==(const AreaRect&) const = default;
};

// The kinds and presences the list names, as the types and rules the record, the writer and the reader use.
namespace slide_field {

struct text {
  using type = std::string;
};
struct number {
  using type = double;
};
struct flag {
  using type = bool;
};
struct area {
  using type = AreaRect;
};
struct token {
  using type = uint64_t;
};

enum class Written { always, or_null, when_set };

struct required {
  template <class T>
  using held = T;
  static constexpr bool argument = true;
  static constexpr Written written = Written::always;
};
struct optional {
  template <class T>
  using held = std::optional<T>;
  static constexpr bool argument = true;
  static constexpr Written written = Written::or_null;
};
struct program {
  template <class T>
  using held = T;
  static constexpr bool argument = false;
  static constexpr Written written = Written::always;
};
struct program_null {
  template <class T>
  using held = std::optional<T>;
  static constexpr bool argument = false;
  static constexpr Written written = Written::or_null;
};
struct when_set {
  template <class T>
  using held = std::optional<T>;
  static constexpr bool argument = false;
  static constexpr Written written = Written::when_set;
};

}  // namespace slide_field

}  // namespace tessivo::projection
