#include "support/json.h"

#include <algorithm>
#include <array>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tessivo {

namespace {

// An array of at least this many elements gets its whole length reserved before it is read, so a long
// array is not copied and re-allocated as it grows.
constexpr size_t kReservedFrom = 1024;

struct ArrayLength {
  size_t ordinal;  // which array, counted from the text's start in the order the parser opens them
  size_t elements;
};

struct Shape {
  size_t deepest = 0;
  size_t values = 0;  // counted up to one past the budget
  std::vector<ArrayLength> long_arrays;  // in the order of `ordinal`
};

// Where the string whose characters start at `from` closes (its quote), or the text's end. Strings are most of
// a catalogue's text: they are skipped a search at a time, not a character at a time.
size_t string_end(std::string_view text, size_t from) {
  for (size_t start = from;;) {
    const size_t quote = text.find('"', from);
    if (quote == std::string_view::npos) return text.size();
    size_t backslashes = 0;  // an odd run of them before the quote escapes it
    while (quote - backslashes > start && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    from = quote + 1;
  }
}

// Deepest nesting of arrays and objects and the number of values, counted before parsing (strings skipped),
// so that no deeper or larger value is ever built; and the length of each long array. An element is counted
// at the comma that follows a value, so a run of commas in a broken text reserves nothing: what is reserved
// is never more than the elements a valid text of that size would hold.
Shape text_shape(std::string_view text, size_t max_values) {
  struct Open {
    bool array;
    bool after_value;
    size_t ordinal, commas;
  };
  std::array<Open, kMaxJsonDepth> open;  // set as each level opens; on the stack, so a short text allocates nothing
  size_t depth = 0;
  Shape shape;
  size_t arrays = 0;
  bool in_scalar = false;  // inside a number or a literal: its characters are one value
  auto value_seen = [&] {
    if (depth > 0) open[depth - 1].after_value = true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A string, an array or an object is a value where it opens; a number or a literal at its first character.
    const bool scalar = in_scalar;
    in_scalar = false;
    switch (c) {
      case '"':
        if (++shape.values > max_values) return shape;
        value_seen();
        i = string_end(text, i + 1);
        break;
      case '[':
      case '{':
        if (++shape.values > max_values) return shape;
        value_seen();
        if (depth == kMaxJsonDepth) {
          shape.deepest = depth + 1;
          return shape;
        }
        open[depth++] = {c == '[', false, c == '[' ? arrays++ : 0, 0};
        shape.deepest = std::max(shape.deepest, depth);
        break;
      case ']':
      case '}':
        if (depth == 0) break;
        if (const Open& closed = open[--depth]; closed.array) {
          const size_t elements = closed.commas + (closed.after_value ? 1 : 0);
          if (elements >= kReservedFrom) shape.long_arrays.push_back({closed.ordinal, elements});
        }
        break;
      case ',':
        if (depth == 0) break;
        if (open[depth - 1].array && open[depth - 1].after_value) ++open[depth - 1].commas;
        open[depth - 1].after_value = false;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case ':':
        break;
      default:
        if (!scalar && ++shape.values > max_values) return shape;
        in_scalar = true;
        value_seen();
    }
  }
  // Inner arrays close before the ones around them.
  std::sort(shape.long_arrays.begin(), shape.long_arrays.end(),
            [](const ArrayLength& a, const ArrayLength& b) { return a.ordinal < b.ordinal; });
  return shape;
}

// Builds the value from the parser's events. The library's builder with a callback scans the enclosing
// array at the end of every object (quadratic in the array's length), and an ordered object that grows
// copies its members (recursively): here members are gathered aside, checked for a repeated key, and moved
// into their object once it closes.
class Builder {
 public:
  using string_t = Json::string_t;

  explicit Builder(std::vector<ArrayLength> long_arrays) : long_arrays_(std::move(long_arrays)) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const string_t&) { return add(Json(value)); }
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    open(true);
    return true;
  }
  bool key(string_t& key) {
    Frame& f = frames_[depth_ - 1];
    if (f.members.size() < kScannedKeys) {
      for (const auto& member : f.members)
        if (member.first == key) return repeated(key);
    } else {
      if (f.keys.empty())
        for (const auto& member : f.members) f.keys.insert(member.first);
      if (!f.keys.insert(key).second) return repeated(key);
    }
    f.members.emplace_back(std::move(key), Json());
    return true;
  }
  bool end_object() {
    Frame& f = frames_[--depth_];
    Json object(Json::value_t::object);
    auto& map = object.get_ref<Json::object_t&>();
    map.reserve(f.members.size());
    for (auto& [key, value] : f.members) map.emplace_back(std::move(key), std::move(value));
    f.members.clear();
    if (!f.keys.empty()) f.keys = {};  // a cleared set would keep its buckets for every later object
    return add(std::move(object));
  }

  bool start_array(std::size_t) {
    open(false);
    const size_t ordinal = arrays_++;
    if (next_long_ < long_arrays_.size() && long_arrays_[next_long_].ordinal == ordinal)
      frames_[depth_ - 1].array.get_ref<Json::array_t&>().reserve(long_arrays_[next_long_++].elements);
    return true;
  }
  bool end_array() {
    Frame& f = frames_[--depth_];
    return add(std::move(f.array));
  }

  bool parse_error(std::size_t, const std::string& last_token, const Json::exception& e) {
    if (error_.empty()) error_ = e.id == 406 ? fmt::format("número grande demais: {}", last_token) : e.what();
    return false;
  }

  Json take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Up to this many keys an object is checked by scanning its own members; beyond, by a set.
  static constexpr size_t kScannedKeys = 16;

  struct Frame {
    bool object = false;
    Json array;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_set<std::string> keys;
  };

  // Frames are kept by depth and reused, so a long array of objects allocates no frame per element.
  void open(bool object) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.object = object;
    if (!object) f.array = Json(Json::value_t::array);
  }

  bool add(Json&& value) {
    if (depth_ == 0) {
      root_ = std::move(value);
      return true;
    }
    Frame& f = frames_[depth_ - 1];
    if (f.object)
      f.members.back().second = std::move(value);
    else
      f.array.get_ref<Json::array_t&>().push_back(std::move(value));
    return true;
  }

  bool repeated(const std::string& key) {
    error_ = fmt::format("chave repetida `{}`", key);
    return false;
  }

  std::vector<Frame> frames_;
  size_t depth_ = 0;
  std::vector<ArrayLength> long_arrays_;
  size_t arrays_ = 0, next_long_ = 0;
  Json root_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text, size_t max_values) {
  try {
    Shape shape = text_shape(text, max_values);
    if (shape.deepest > kMaxJsonDepth) return err(fmt::format("mais de {} níveis de aninhamento", kMaxJsonDepth));
    if (shape.values > max_values) return err(fmt::format("mais de {} valores", max_values));
    // The parser would stop at a NUL and take what came before it for the whole text.
    if (text.find('\0') != std::string_view::npos) return err("caractere nulo");
    Builder builder(std::move(shape.long_arrays));
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
      return err(builder.error().empty() ? std::string("JSON inválido") : builder.error());
    return builder.take_root();
  } catch (const std::bad_alloc&) {
    return err("memória insuficiente para ler o JSON");
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_json_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace tessivo
