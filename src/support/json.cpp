#include "support/json.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tessivo {

namespace {

// Deepest nesting of arrays and objects, counted before parsing (strings skipped), so that no deeper value
// is ever built.
size_t nesting_depth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Builds the value from the parser's events. The library's builder with a callback scans the enclosing
// array at the end of every object (quadratic in the array's length), and an ordered object that grows
// copies its members (recursively): here members are gathered aside, checked for a repeated key, and moved
// into their object once it closes.
class Builder {
 public:
  using string_t = Json::string_t;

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
    Json object = Json::object();
    auto& map = object.get_ref<Json::object_t&>();
    map.reserve(f.members.size());
    for (auto& [key, value] : f.members) map.emplace_back(std::move(key), std::move(value));
    f.members.clear();
    if (!f.keys.empty()) f.keys = {};  // a cleared set would keep its buckets for every later object
    return add(std::move(object));
  }

  bool start_array(std::size_t) {
    open(false);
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
    if (!object) f.array = Json::array();
  }

  bool add(Json value) {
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
  Json root_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  if (nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth)
    return err(fmt::format("mais de {} níveis de aninhamento", kMaxJsonDepth));
  // The parser would stop at a NUL and take what came before it for the whole text.
  if (text.find('\0') != std::string_view::npos) return err("caractere nulo");
  try {
    Builder builder;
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
