// Whatever a page posts to the message handler is answered: never an exception, never a crash.
#include <future>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "lib/command_args.h"
#include "lib/dispatcher.h"
#include "lib/projection/prepare.h"
#include "lib/projection/states.h"
#include "program_states.h"

using namespace tessivo;

namespace {

// The key a message must carry to be accepted. The message texts below repeat it literally, so a
// change here has to be made there too.
constexpr const char* kKey = "0123456789abcdef";

// Folds a reading into one string, so that a table row can expect either `ok` with the command or
// the exact error text.
std::string outcome(std::string_view text) {
  auto r = read_bridge_message(text, kKey);
  return r ? "ok " + r->command : r.error();
}

// `nested(2)` gives `[[1]]`: `depth` counts the brackets only, so whatever surrounds the result
// adds its own levels.
std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BridgeMessage, MalformedMessagesAreAnsweredAsErrors) {
  // The rows also fix the order of the checks. Depth comes before the key: 48000 levels without a
  // key are reported as nesting. The key comes before the command: `{}` is refused for its origin,
  // while a message with the key but no command is plainly invalid. At the limit, the message and
  // `args` take 2 levels, so 126 more make 128 and pass, and 127 make 129 and fail.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"cmd":"get_platform","args":{},"bytes":false,"key":"0123456789abcdef"})", "ok get_platform"},
      {R"({"cmd":"get_platform","key":"0123456789abcdef"})", "ok get_platform"},
      {R"({"cmd":"get_platform","args":null,"bytes":null,"key":"0123456789abcdef"})", "ok get_platform"},
      {R"({"cmd":"get_platform","args":{},"bytes":"yes","key":"0123456789abcdef"})",
       "Mensagem inválida: `bytes` deve ser verdadeiro ou falso"},
      {R"({"cmd":"get_platform","args":{},"bytes":1,"key":"0123456789abcdef"})",
       "Mensagem inválida: `bytes` deve ser verdadeiro ou falso"},
      {R"({"cmd":"get_platform","args":[],"key":"0123456789abcdef"})", "Mensagem inválida: `args` deve ser um objeto"},
      {R"({"cmd":"get_platform","args":"x","key":"0123456789abcdef"})", "Mensagem inválida: `args` deve ser um objeto"},
      {R"({"cmd":7,"key":"0123456789abcdef"})", "Mensagem inválida"},
      {R"({"args":{},"key":"0123456789abcdef"})", "Mensagem inválida"},
      {"null", "Mensagem inválida"},
      {"1", "Mensagem inválida"},
      {"[]", "Mensagem inválida"},
      {"\"text\"", "Mensagem inválida"},
      // no key, a wrong one, one of another type: not our page's bridge
      {"{}", "Origem não permitida"},
      {R"({"cmd":"get_platform","args":{}})", "Origem não permitida"},
      {R"({"cmd":"get_platform","args":{},"key":"0123456789abcdeF"})", "Origem não permitida"},
      {R"({"cmd":"get_platform","args":{},"key":"0123456789abcde"})", "Origem não permitida"},
      {R"({"cmd":"get_platform","args":{},"key":""})", "Origem não permitida"},
      {R"({"cmd":"get_platform","args":{},"key":["0123456789abcdef"]})", "Origem não permitida"},
      // nesting: the limit counts every level, strings do not
      {R"({"cmd":"x","key":"0123456789abcdef","args":{"a":)" + nested(126) + "}}", "ok x"},
      {R"({"cmd":"x","key":"0123456789abcdef","args":{"a":)" + nested(127) + "}}",
       "Mensagem inválida: mais de 128 níveis de aninhamento"},
      {R"({"cmd":"x","key":"0123456789abcdef","args":{"a":")" + std::string(100000, '[') + R"("}})", "ok x"},
      // an escaped quote keeps the string open, an escaped backslash does not
      {R"({"cmd":"x","key":"0123456789abcdef","args":{"a":"\")" + std::string(130, '[') + R"(\\"}})", "ok x"},
      {R"({"cmd":"x","key":"0123456789abcdef","args":{"a":["\\",)" + nested(126) + "]}}",
       "Mensagem inválida: mais de 128 níveis de aninhamento"},
      {R"({"cmd":"get_platform","args":{"a":)" + nested(48000) + "}}",
       "Mensagem inválida: mais de 128 níveis de aninhamento"},
      {std::string(48000, '{'), "Mensagem inválida: mais de 128 níveis de aninhamento"},
      {R"({"cmd":"x","key":"0123456789abcdef","args":{"n":1e400}})", "Mensagem inválida: número grande demais: 1e400"},
      {R"({"cmd":"x","key":"0123456789abcdef","cmd":"y"})", "Mensagem inválida: chave repetida `cmd`"},
  };
  // The failure note is cut to 120 characters because some texts run to tens of thousands.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text.substr(0, 120);
}

TEST(BridgeMessage, BrokenTextIsAnError) {
  // Broken in different ways: empty or cut text, a trailing comma, a byte that is not UTF-8, half
  // of a surrogate pair, content after a zero byte, and a megabyte of spaces. The explicit length
  // 21 keeps what follows the zero byte, which would otherwise end the string there.
  for (std::string text : {std::string(""), std::string("{"), std::string("{\"cmd\":\"x\",}"),
                           std::string("{\"cmd\":\"x\xff\",\"key\":\"0123456789abcdef\"}"),
                           std::string("{\"cmd\":\"\\ud800\",\"key\":\"0123456789abcdef\"}"),
                           std::string("{\"cmd\":\"x\"}\0trailing", 21), std::string(1 << 20, ' ')}) {
    auto r = read_bridge_message(text, kKey);
    ASSERT_FALSE(r.ok()) << text.substr(0, 60);
    // `rfind` from position 0 matches only at the start, so this asks for the prefix and leaves
    // the rest of the text free.
    EXPECT_EQ(r.error().rfind("Mensagem inválida", 0), 0u) << r.error();
  }
}

// Random mutations of real messages: every outcome is a request or an error text, and a request's
// arguments are read by every command without an exception escaping.
class BridgeFuzz : public tessivo::testing::ProgramStates {};

TEST_F(BridgeFuzz, RandomMessagesNeverThrow) {
  const std::vector<std::string> seeds = {
      R"({"cmd":"search_songs","args":{"query":"graça","category":"Todas","limit":100,"offset":0},"bytes":false,"key":"0123456789abcdef"})",
      R"({"cmd":"add_song","args":{"title":"A","content":"x","collectionName":"C","number":3},"bytes":false,"key":"0123456789abcdef"})",
      R"({"cmd":"project_slide","args":{"monitor":"M","title":"T","content":"c","itemType":"song","fontSize":48,"contentArea":{"top":1,"left":2,"width":3,"height":4}},"key":"0123456789abcdef"})",
      R"({"cmd":"import_images","args":{"paths":["/nope/a.png"]},"key":"0123456789abcdef"})",
      R"({"cmd":"prepare_slides","args":{"slides":[{"monitor":"M","title":"T","content":"c","itemType":"song"}]},"key":"0123456789abcdef"})",
  };
  // Values put in place of others: wrong kinds, numbers too large for their type, an escaped zero
  // character and invalid UTF-8. `nested(60)` stays under the depth limit by itself, so it can get
  // past the parser to the argument readers.
  const std::vector<std::string> pieces = {"null", "1", "-1", "1.5", "1e400", "\"\"", "\"\\u0000\"", "[]", "{}", "true",
                                           nested(60), "\"\xc3\x28\"", "18446744073709551616", "[\"x\",1]"};
  // A fixed seed makes every run produce the same messages, so a failure can be repeated.
  std::mt19937 rng(20261216);
  size_t requests = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    // One to three edits per message; more would leave few texts that still parse.
    for (int edits = 1 + rng() % 3; edits > 0; --edits) {
      const size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text.erase(at, 1 + rng() % 8); break;
        case 1: text.insert(at, pieces[rng() % pieces.size()]); break;
        case 2: text[at] = static_cast<char>(rng() % 256); break;
        default: {
          // a value swapped for another kind, keeping the text well-formed more often
          const size_t colon = text.find(':', at);
          // The value is taken to end at the next comma or brace, which is only roughly right for
          // strings and lists. That does no harm here, as a broken text is just another case.
          const size_t end = colon == std::string::npos ? std::string::npos : text.find_first_of(",}", colon);
          if (end != std::string::npos) text.replace(colon + 1, end - colon - 1, pieces[rng() % pieces.size()]);
        }
      }
    }
    // Declared outside the macro so that the result is still there after it; the empty error is
    // only a starting value, replaced by the assignment.
    Result<CommandRequest> read = err("");
    ASSERT_NO_THROW(read = read_bridge_message(text, kKey)) << text;
    if (!read) {
      EXPECT_FALSE(read.error().empty());
      // A refused message has no arguments to read, so a non-empty error text is all it owes.
      continue;
    }
    ++requests;
    // Only the readers: the argument kinds every command uses, on whatever the mutation left.
    CommandArgs args(*read, app_, states_);
    // Each name is read both as one text and as a list, whatever kind the value now has, since a
    // wrong kind must come back as a result and not as an exception.
    for (const char* key : {"query", "category", "title", "content", "collectionName", "paths", "monitor"}) {
      EXPECT_NO_THROW((void)args.text(key));
      EXPECT_NO_THROW((void)args.texts(key));
    }
    for (const char* key : {"limit", "offset", "number", "fontSize"}) {
      EXPECT_NO_THROW((void)args.opt_u32(key));
      EXPECT_NO_THROW((void)args.opt_i64(key));
      EXPECT_NO_THROW((void)args.opt_boolean(key));
    }
    EXPECT_NO_THROW((void)projection::read_project_slide_args(read->args));
    // The slides have a reader of their own, so it gets whatever value the mutation left under
    // that name.
    if (auto slides = read->args.find("slides"); slides != read->args.end()) {
      EXPECT_NO_THROW((void)projection::read_prepared_slides(*slides));
    }
  }
  // Keeps the test from becoming empty: if over nine in ten of the 3000 messages were refused, the
  // readers above would hardly run.
  EXPECT_GT(requests, 300u);  // the mutations still reach the readers often
}

// Through the dispatcher: a request with arguments of every wrong kind reaches each command of the table
// and is answered; the commands that would leave the machine or end the process are not sent.
TEST_F(BridgeFuzz, EveryCommandAnswersArgumentsOfTheWrongKind) {
  // The lanes refer to the threads and the context refers to the lanes, so this order matters:
  // they are destroyed in reverse.
  ThreadsOnDemand tasks;
  CommandLanes lanes(tasks);
  const DispatchContext ctx{app_, states_, lanes};
  // The last kind is 100 levels deep, under the reader's limit of 128, so a real message could
  // carry such a value as well.
  const std::vector<Json> kinds = {nullptr, 1, -1, 1.5, "", Json::array(), Json::object(), true,
                                   Json::parse(nested(100))};
  // Argument names of many commands in one list. Each request carries all of them, so a command
  // finds the names it reads filled with the wrong kind and the others are extra.
  const std::vector<std::string> keys = {"title", "content", "collectionName", "number", "id", "newTitle", "key",
                                         "value", "enabled", "query", "category", "limit", "offset", "path",
                                         "monitor", "paths", "filename", "action", "details", "phase", "message",
                                         "stack", "eventType", "payload", "itemType", "contentArea", "label",
                                         "event", "target", "options", "url", "code", "slides"};
  for (const auto& entry : command_table()) {
    if (entry.lane == Lane::task || entry.name == "launch_and_exit") continue;
    // One kind fills all the names at once, which makes nine requests for each command.
    for (const auto& kind : kinds) {
      CommandRequest request;
      request.command = std::string(entry.name);
      request.window_label = "main";  // a window the plugin commands are granted to
      for (const auto& k : keys) request.args[k] = kind;
      // The callback holds a reference to this promise, so the loop waits for the answer before
      // the promise goes out of scope. A second answer to the same request would make `set_value`
      // throw.
      std::promise<bool> answered;
      ASSERT_TRUE(dispatch_command(ctx, command_table(), request, [&](Result<Json>) { answered.set_value(true); }));
      // Only the arrival of an answer counts, so an error is as good as a result. The time limit
      // turns a command that never answers into a failure that names it, instead of a test that
      // hangs.
      ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << entry.name;
    }
  }
}

}  // namespace
