// Every command the pages invoke exists in the table, and the keys they send are the keys it reads: a page
// that sends `collection` where the command reads `collectionName`, or a command renamed on one side only,
// fails here instead of during a service.
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../db/db_test_support.h"
#include "crash_report/action_log.h"
#include "lib/capability.h"
#include "lib/dispatcher.h"
#include "lib/projection/states.h"
#include "program_states.h"

using namespace tessivo;
namespace fs = std::filesystem;

namespace {

struct PageCall {
  std::string where;  // file:line
  std::string command;
  std::optional<std::vector<std::string>> keys;  // none: the arguments are built elsewhere
};

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Index just past the string or template literal that starts at `i`.
size_t skip_quoted(const std::string& s, size_t i) {
  const char q = s[i];
  for (++i; i < s.size() && s[i] != q; ++i)
    if (s[i] == '\\') ++i;
  return i + 1;
}

// Index of the bracket that closes the one at `i`.
size_t matching(const std::string& s, size_t i) {
  int depth = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      i = skip_quoted(s, i) - 1;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return i;
    }
  }
  return std::string::npos;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The top-level keys of an object literal's text (without its braces); none when it spreads another object.
std::optional<std::vector<std::string>> literal_keys(const std::string& body) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == ',') {
      items.push_back(trim(body.substr(start, i - start)));
      start = i + 1;
    } else if (body[i] == '"' || body[i] == '\'' || body[i] == '`') {
      i = skip_quoted(body, i) - 1;
    } else if (body[i] == '(' || body[i] == '[' || body[i] == '{') {
      i = matching(body, i);
    }
  }
  std::vector<std::string> keys;
  for (const auto& item : items) {
    if (item.empty()) continue;
    if (item.rfind("...", 0) == 0) return std::nullopt;
    if (item[0] == '"' || item[0] == '\'') {
      keys.push_back(item.substr(1, skip_quoted(item, 0) - 2));
      continue;
    }
    size_t end = 0;
    while (end < item.size() && ident_char(item[end])) ++end;
    keys.push_back(item.substr(0, end));
  }
  return keys;
}

// `invoke("name", …)` and `invoke<T>("name", …)` in the pages' own sources.
std::vector<PageCall> page_calls() {
  std::vector<PageCall> calls;
  const fs::path web = fs::path(TESSIVO_SOURCE_DIR) / "web";
  for (auto it = fs::recursive_directory_iterator(web); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "node_modules" || name == "dist")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".ts" && ext != ".tsx") || name.find(".test.") != std::string::npos) continue;
    std::ifstream in(it->path());
    const std::string s((std::istreambuf_iterator<char>(in)), {});
    for (size_t at = s.find("invoke"); at != std::string::npos; at = s.find("invoke", at + 1)) {
      if (at > 0 && (ident_char(s[at - 1]) || s[at - 1] == '.')) continue;
      size_t i = at + 6;
      if (i < s.size() && s[i] == '<') {
        int depth = 0;
        for (; i < s.size(); ++i) {
          if (s[i] == '<') ++depth;
          if (s[i] == '>' && s[i - 1] != '=' && --depth == 0) break;
        }
        ++i;
      }
      if (i >= s.size() || s[i] != '(') continue;
      i = s.find_first_not_of(" \t\r\n", i + 1);
      if (i == std::string::npos || (s[i] != '"' && s[i] != '\'')) continue;
      const size_t name_end = skip_quoted(s, i);
      PageCall call;
      call.command = s.substr(i + 1, name_end - i - 2);
      call.where = fs::relative(it->path(), web).string() + ":" +
                   std::to_string(std::count(s.begin(), s.begin() + static_cast<long>(at), '\n') + 1);
      i = s.find_first_not_of(" \t\r\n", name_end);
      if (s[i] == ')') {
        call.keys = std::vector<std::string>{};
      } else if (s[i] == ',') {
        i = s.find_first_not_of(" \t\r\n", i + 1);
        if (s[i] == '{') call.keys = literal_keys(s.substr(i + 1, matching(s, i) - i - 1));
      }
      calls.push_back(std::move(call));
    }
  }
  return calls;
}

class PageCommands : public tessivo::testing::ProgramStates {
 protected:
  std::optional<std::string> args_error(const std::string& command, const Json& args) {
    CommandRequest request;
    request.command = command;
    request.args = args;
    std::promise<Result<Json>> answer;
    const DispatchContext ctx{app_, states_, lanes_};
    if (!dispatch_command(ctx, command_table(), request, [&](Result<Json> r) { answer.set_value(std::move(r)); }))
      return "not found";
    Result<Json> r = answer.get_future().get();
    if (r || r.error().rfind("invalid args `", 0) != 0) return std::nullopt;
    return r.error();
  }

  ThreadsOnDemand tasks_;
  CommandLanes lanes_{tasks_};
};

TEST(PageCallScanner, FindsNamesAndLiteralKeys) {
  const auto calls = page_calls();
  ASSERT_GT(calls.size(), 30u);  // the scanner still sees the pages
  std::set<std::string> names;
  for (const auto& c : calls) names.insert(c.command);
  for (const char* expected : {"search_songs", "project_slide", "track_event", "import_setlist", "get_monitors"})
    EXPECT_TRUE(names.count(expected)) << expected;
  EXPECT_EQ(literal_keys(R"( query, category: c, limit: f(a, b), o: { x: 1 }, "s": `a,${b}` )"),
            (std::vector<std::string>{"query", "category", "limit", "o", "s"}));
  EXPECT_EQ(literal_keys(" ...args, monitor "), std::nullopt);
}

// For each call with literal keys, every key is given a value that no reader accepts; the command's answers
// name the keys it reads, in its order. Each one named is then given a value it takes, until the arguments
// are read whole. A required key the page leaves out answers "missing required key"; a key the page sends
// that is never named is never read. Commands that run as tasks reach the network once their arguments
// are read, so for them the walk ends when every key the page sends has been named.
TEST_F(PageCommands, EveryInvokedCommandExistsAndReadsTheKeysThePageSends) {
  std::set<std::string> table_names;
  for (const auto& e : command_table()) table_names.insert(std::string(e.name));
  const Json poison = {{"probe", true}};
  const std::vector<Json> candidates = {"", 1, true, Json::array({""}), nullptr, Json::array()};
  const std::regex named("invalid args `([A-Za-z]+)` for command `[a-z_]+`: (.*)");

  for (const auto& call : page_calls()) {
    SCOPED_TRACE(call.where + " " + call.command);
    // (a plugin command of another platform's path is refused here by the capability instead)
    ASSERT_TRUE(table_names.count(call.command) || !check_plugin_access(builtin_capability(), call.command, "main", true))
        << "not in the table";
    // A plugin command's keys hold objects of their own (options, targets): plugin_commands_test reads them.
    if (!call.keys || call.command.starts_with("plugin:")) continue;
    const auto* entry = &*std::find_if(command_table().begin(), command_table().end(),
                                       [&](const CommandEntry& e) { return e.name == call.command; });
    const std::set<std::string> sent(call.keys->begin(), call.keys->end());
    if (entry->lane == Lane::task && sent.empty()) continue;
    Json args = Json::object();
    for (const auto& k : sent) args[k] = poison;
    std::set<std::string> read;
    std::map<std::string, size_t> tried;
    for (int step = 0; step < 64; ++step) {
      if (entry->lane == Lane::task && read == sent) break;
      const auto error = args_error(call.command, args);
      if (!error) break;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(*error, m, named)) << *error;
      const std::string key = m[1];
      // (a refused entry of a list may name a key of its own missing: that one is the entry's)
      ASSERT_NE(m[2].str().rfind("command " + call.command + " missing required key", 0), 0u)
          << "the page does not send " << key;
      read.insert(key);
      ASSERT_LT(tried[key], candidates.size()) << "no value accepted for " << key;
      args[key] = candidates[tried[key]++];
    }
    EXPECT_EQ(read, sent) << "keys sent but never read, or read but not sent";
  }
}

}  // namespace
