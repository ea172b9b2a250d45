#pragma once
// Reading a command's arguments from the page's JSON object, by key, with the dispatcher's exact texts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "lib/access.h"
#include "lib/managed_states.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo {

namespace shell {
class App;
}
struct CommandLanes;

// One request as the dispatcher receives it.
struct CommandRequest {
  std::string command;
  Json args = Json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of an object
  std::string window_label;    // from the webview that sent it
  std::vector<AccessScope> scopes;  // what a plugin command may touch, as its grants give it
};

// A command's JSON arguments read by key, each a value or the dispatcher's exact text
// "invalid args `{key}` for command `{command}`: {reason}". Every command reads its arguments through it,
// and so does a list entry that holds another command's arguments (`prepare_slides`' slides).
class ArgReader {
 public:
  // `args`, `command` and `bytes_payload` must outlive the reader; it reads them as they are at each call.
  ArgReader(const Json& args, std::string_view command, const bool& bytes_payload = kNoBytes)
      : args_(args), command_(command), bytes_payload_(bytes_payload) {}

  Result<std::string> text(const char* key) const;
  Result<int64_t> i64(const char* key) const;
  Result<uint32_t> u32(const char* key) const;
  Result<double> f64(const char* key) const;  // any JSON number
  Result<bool> boolean(const char* key) const;
  Result<std::vector<std::string>> texts(const char* key) const;
  Result<std::optional<std::string>> opt_text(const char* key) const;
  // A text read where it lies in the request, valid while the request is: for a command that keeps only
  // part of what may be a long text.
  Result<std::string_view> text_view(const char* key) const;
  Result<std::optional<std::string_view>> opt_text_view(const char* key) const;
  Result<std::optional<int64_t>> opt_i64(const char* key) const;
  Result<std::optional<uint32_t>> opt_u32(const char* key) const;
  Result<std::optional<double>> opt_f64(const char* key) const;
  Result<std::optional<bool>> opt_boolean(const char* key) const;
  // A kind of value its area reads itself: `read` answers the value or the fault, which gets the frame.
  template <class T>
  Result<T> parsed(const char* key, Result<T> (*read)(const Json&)) const {
    auto v = lookup(key, true);
    if (!v) return std::move(v).take_error();
    return framed(key, read(**v));
  }
  template <class T>
  Result<std::optional<T>> opt_parsed(const char* key, Result<T> (*read)(const Json&)) const {
    auto v = lookup(key, false);
    if (!v) return std::move(v).take_error();
    if ((*v)->is_null()) return std::optional<T>{};
    Result<T> r = framed(key, read(**v));
    if (!r) return std::move(r).take_error();
    return std::optional<T>{std::move(*r)};
  }
  // The raw JSON value of a key, for kinds that their command reads itself; an optional one missing or null
  // gives none.
  Result<std::optional<Json>> raw(const char* key, bool required) const;

  std::string_view command() const { return command_; }
  // "invalid args `{key}` for command `{command}`: {reason}"
  std::string invalid(const char* key, const std::string& reason) const;

 private:
  // The value under the key, or the failure text; null when missing and optional.
  Result<const Json*> lookup(const char* key, bool required) const;
  template <class T>
  Result<T> framed(const char* key, Result<T> read) const {
    if (!read) return err(invalid(key, read.error()));
    return read;
  }

  static constexpr bool kNoBytes = false;
  const Json& args_;
  std::string_view command_;
  const bool& bytes_payload_;
};

// The reader of one request, with what the shell injects beside the JSON: the managed states, the shell,
// the lanes.
class CommandArgs : public ArgReader {
 public:
  CommandArgs(const CommandRequest& request, shell::App& app, const ManagedStates& states,
              CommandLanes* lanes = nullptr)
      : ArgReader(request.args, request.command, request.bytes_payload),
        request_(request),
        app_(app),
        states_(states),
        lanes_(lanes) {}

  // Injected arguments: never read from the JSON object.
  template <class T>
  Result<std::shared_ptr<T>> state(const char* key) const {
    if (auto s = states_.get<T>()) return s;
    return err(state_missing(key));
  }
  shell::App& app() const { return app_; }
  // The lanes the command runs among; none when a test runs it directly.
  CommandLanes* lanes() const { return lanes_; }
  const CommandRequest& request() const { return request_; }

 private:
  std::string state_missing(const char* key) const;

  const CommandRequest& request_;
  shell::App& app_;
  const ManagedStates& states_;
  CommandLanes* lanes_;
};

// Reads one message of the page bridge, through parse_json_strict: a JSON object with `cmd` (text), `args`
// (an object; missing or null is none), `bytes` (boolean; missing or null is false) and `key`, which must
// equal `secret` (only the bridge of the program's own top frame knows it). Anything else is a Portuguese
// error text, never an exception.
Result<CommandRequest> read_bridge_message(std::string_view text, std::string_view secret);

// How the JSON reader describes a value of the wrong kind, e.g. "invalid type: string \"3\", expected i64".
std::string describe_json_value(const Json& value);

}  // namespace tessivo
