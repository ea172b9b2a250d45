// The remote records are read strictly: a body that is not exactly what the API promises is refused
// whole, so a half-understood catalogue never reaches the library.
#include <limits>

#include "api/songs_api.h"
#include "support/json.h"

namespace tessivo::api {

namespace {

constexpr const char* kDecodeError = "Erro ao deserializar resposta: error decoding response body";

// Texts are moved out of the parsed document, so a record never holds a second copy of the body.
bool read_text(Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = std::move(it->get_ref<std::string&>());
  return true;
}

// Missing or null gives none; any other value must be a string.
bool read_optional_text(Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = std::move(it->get_ref<std::string&>());
  return true;
}

// Only a JSON integer that fits 64 signed bits: 12.0, 1e1 and "12" are refused.
bool read_optional_int64(const Json& object, const char* key, std::optional<std::int64_t>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(value);
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<std::int64_t>();
  return true;
}

bool read_optional_texts(Json& object, const char* key, std::optional<std::vector<std::string>>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  std::vector<std::string> texts;
  for (Json& element : *it) {
    if (!element.is_string()) return false;
    texts.push_back(std::move(element.get_ref<std::string&>()));
  }
  out = std::move(texts);
  return true;
}

bool read_zorvane(Json& object, ApiZorvane& out) {
  return object.is_object() && read_text(object, "id", out.id) && read_optional_int64(object, "number", out.number) &&
         read_text(object, "title", out.title) && read_text(object, "lyrics", out.lyrics) &&
         read_text(object, "collection_name", out.collection_name) &&
         read_text(object, "theme_name", out.theme_name) && read_optional_text(object, "audio_url", out.audio_url) &&
         read_optional_texts(object, "subtitle", out.subtitle);
}

bool read_setlist_item(Json& object, SetlistItem& out) {
  return object.is_object() && read_text(object, "id", out.id) && read_text(object, "title", out.title);
}

template <class T, class Reader>
Result<std::vector<T>> decode_array(std::string_view body, Reader read) {
  auto parsed = parse_json_strict(body);  // a key twice in one object fails here
  if (!parsed || !parsed->is_array()) return err(kDecodeError);
  std::vector<T> records;
  records.reserve(parsed->size());
  for (Json& element : *parsed) {
    T record;
    if (!read(element, record)) return err(kDecodeError);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

Result<std::vector<ApiZorvane>> decode_catalogue(std::string_view body) {
  return decode_array<ApiZorvane>(body, read_zorvane);
}

Result<std::vector<SetlistItem>> decode_setlist(std::string_view body) {
  return decode_array<SetlistItem>(body, read_setlist_item);
}

}  // namespace tessivo::api
