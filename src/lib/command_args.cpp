/*
 * Turns the JSON a page sends into typed values, or into an error text that names the key and the
 * command. read_bridge_message first checks the raw message and fills a CommandRequest, and the
 * readers then take values out of its args by key. Each reader goes through lookup, which settles
 * bytes payloads and absent keys, and the typed ones then test the JSON kind before they convert,
 * so that a wrong kind becomes an error text and not an exception of the JSON library.
 */
#include "lib/command_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tessivo {

// Scalars show their value and containers only their kind, so a long list never fills an error
// text. Strings go through dump(), which quotes and escapes them: the text 3 reads as string "3",
// the number 3 as integer `3`.
std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string:
      return fmt::format("string {}", v.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {
std::string wrong_type(const Json& v, const char* expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}
// For a value of the right kind that does not fit: -1 read as u32 gives "invalid value: integer
// `-1`, expected u32".
std::string out_of_range(const Json& v, const char* expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(v), expected);
}
}  // namespace

std::string ArgReader::invalid(const char* key, const std::string& reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string CommandArgs::state_missing(const char* key) const {
  return fmt::format("state not managed for field `{}` on command `{}`", key, request_.command);
}

// On success the pointer is never null: it points into args_ or at the static null below, so
// callers may dereference it at once. A key that is present with null counts as found even when
// required, and the typed readers then refuse it by its kind.
Result<const Json*> ArgReader::lookup(const char* key, bool required) const {
  // Tested before the key and before `required`, so even an optional argument fails on a bytes
  // payload.
  if (bytes_payload_)
    return err(invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                        command_, key)));
  static const Json null_value;
  const Json* found = nullptr;
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) found = &*it;
  }
  if (!found) {
    if (required) return err(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
    return &null_value;
  }
  return found;
}

Result<std::string> ArgReader::text(const char* key) const {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_string()) return err(invalid(key, wrong_type(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::string_view> ArgReader::text_view(const char* key) const {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_string()) return err(invalid(key, wrong_type(**v, "a string")));
  // get_ref gives the stored string itself, so nothing is copied and the view ends with the JSON
  // it lies in.
  return std::string_view((*v)->get_ref<const std::string&>());
}

Result<int64_t> ArgReader::i64(const char* key) const {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  const Json& j = **v;
  // The JSON library parses non-negative integers as unsigned and counts those as integers too, so
  // the two kinds are told apart here. 5 takes the unsigned branch and -5 this one;
  // 9223372036854775808 is out of range, and 1.0 is a wrong type.
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<int64_t>();
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return j.get<int64_t>();
    return err(invalid(key, out_of_range(j, "i64")));
  }
  return err(invalid(key, wrong_type(j, "i64")));
}

Result<uint32_t> ArgReader::u32(const char* key) const {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  const Json& j = **v;
  // 4294967295 is the largest value accepted; 4294967296 is refused here instead of being cut down
  // to 0 by the cast.
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(j.get<uint64_t>());
    return err(invalid(key, out_of_range(j, "u32")));
  }
  if (j.is_number_integer()) return err(invalid(key, out_of_range(j, "u32")));  // negative
  return err(invalid(key, wrong_type(j, "u32")));
}

Result<double> ArgReader::f64(const char* key) const {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_number()) return err(invalid(key, wrong_type(**v, "f64")));
  return (*v)->get<double>();
}

Result<bool> ArgReader::boolean(const char* key) const {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_boolean()) return err(invalid(key, wrong_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

// One entry that is not text fails the whole list, and the error names the key but not the
// position. An empty array gives an empty vector.
Result<std::vector<std::string>> ArgReader::texts(const char* key) const {
  auto v = lookup(key, true);
  if (!v) return std::move(v).take_error();
  const Json& j = **v;
  if (!j.is_array()) return err(invalid(key, wrong_type(j, "a sequence")));
  std::vector<std::string> out;
  for (const Json& item : j) {
    if (!item.is_string()) return err(invalid(key, wrong_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Optional kinds: a missing key or null gives none; anything else must be of the kind.
#define TESSIVO_OPTIONAL(name, reader, type)                                  \
  Result<std::optional<type>> ArgReader::name(const char* key) const {        \
    auto v = lookup(key, false);                                              \
    if (!v) return std::move(v).take_error();                                 \
    if ((*v)->is_null()) return std::optional<type>{};                        \
    auto r = reader(key);                                                     \
    if (!r) return std::move(r).take_error();                                 \
    return std::optional<type>{std::move(*r)};                                \
  }
// A present value goes through the required reader of its kind, so both forms share one set of
// checks and error texts.
TESSIVO_OPTIONAL(opt_text, text, std::string)
TESSIVO_OPTIONAL(opt_text_view, text_view, std::string_view)
TESSIVO_OPTIONAL(opt_i64, i64, int64_t)
TESSIVO_OPTIONAL(opt_u32, u32, uint32_t)
TESSIVO_OPTIONAL(opt_f64, f64, double)
TESSIVO_OPTIONAL(opt_boolean, boolean, bool)
#undef TESSIVO_OPTIONAL

Result<std::optional<Json>> ArgReader::raw(const char* key, bool required) const {
  auto v = lookup(key, required);
  if (!v) return std::move(v).take_error();
  // A required null is passed on as a JSON null, unlike in the typed readers, so the command must
  // deal with it itself.
  if ((*v)->is_null() && !required) return std::optional<Json>{};
  return std::optional<Json>{**v};
}

namespace {

// An empty key never matches, not even an empty secret. The loop runs through all bytes without an
// early exit, so its time does not show where the first difference lies.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// The key is checked before `cmd`, `args` and `bytes`, so an object without the right key gets the
// origin error whatever else is wrong in it. window_label and scopes stay empty here: they do not
// come from the message.
Result<CommandRequest> read_bridge_message(std::string_view text, std::string_view secret) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return err("Mensagem inválida: " + parsed.error());
  Json& message = *parsed;
  if (!message.is_object()) return err("Mensagem inválida");
  auto key = message.find("key");
  if (key == message.end() || !key->is_string() || !same_secret(key->get_ref<const std::string&>(), secret))
    return err("Origem não permitida");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return err("Mensagem inválida");
  CommandRequest request;
  request.command = std::move(cmd->get_ref<std::string&>());
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return err("Mensagem inválida: `args` deve ser um objeto");
    request.args = std::move(*args);
  }
  if (auto bytes = message.find("bytes"); bytes != message.end() && !bytes->is_null()) {
    if (!bytes->is_boolean()) return err("Mensagem inválida: `bytes` deve ser verdadeiro ou falso");
    request.bytes_payload = bytes->get<bool>();
  }
  return request;
}

}  // namespace tessivo
