/*
 * Sends commands through dispatch_command against a migrated database and checks the exact JSON or
 * error text that comes back. The fixture hands its connection to a DbState that the commands find
 * through ManagedStates, and call() blocks on a promise until the command's lane has answered. Two
 * tests do without the database: one reads arguments directly through CommandArgs, the other
 * dispatches into a table of its own. The paging test at the end reuses the fixture with a few
 * hundred songs.
 */
#include <future>

#include <gtest/gtest.h>

#include "../db/db_test_support.h"
#include "windowless_app.h"
#include "lib/db_commands.h"
#include "lib/dispatcher.h"

using namespace tessivo;
using tessivo::testing::WindowlessApp;

namespace {

struct Answer {
  bool handled = false;
  bool answered = false;
  Result<Json> result = Json(nullptr);
};

class DispatcherTest : public tessivo::testing::MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    auto db = std::make_shared<DbState>();
    // The connection leaves the base fixture here, so later queries have to go through db() and no
    // longer through conn_.
    db->connection = std::move(conn_);
    db_ = db;
    states_.manage(db);
  }
  sqlite3* db() { return db_->connection.get(); }

  // Dispatches and waits for the answer from the command's lane.
  Answer call(const std::string& command, const std::string& args_json) {
    CommandRequest request;
    request.command = command;
    request.args = Json::parse(args_json);
    Answer a;
    // The responder holds a reference to this local promise, and the get() below keeps it alive
    // until the answer has come. The wait is skipped for an unhandled command, since get() would
    // then block for good.
    std::promise<Result<Json>> answered;
    const DispatchContext ctx{app_, states_, lanes_};
    a.handled = dispatch_command(ctx, command_table(), request, [&](Result<Json> r) { answered.set_value(std::move(r)); });
    if (a.handled) {
      a.result = answered.get_future().get();
      a.answered = true;
    }
    return a;
  }
  std::string error_of(const std::string& command, const std::string& args_json) {
    auto a = call(command, args_json);
    EXPECT_TRUE(a.handled && a.answered) << command;
    // Both outcomes fold into one string: a success becomes "ok: " plus its JSON, so a command
    // that succeeds where an error was expected shows its value in the failure text.
    return a.result ? "ok: " + a.result->dump() : a.result.error();
  }

  WindowlessApp app_;
  ManagedStates states_;
  ThreadsOnDemand tasks_;
  // lanes_ is built on tasks_, so tasks_ has to be declared first; it is then also destroyed after
  // it.
  CommandLanes lanes_{tasks_};
  std::shared_ptr<DbState> db_;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"Init_database", "init_database ", "no_such_command", ""}) {
    auto a = call(name, "{}");
    EXPECT_FALSE(a.handled) << name;
    EXPECT_FALSE(a.answered) << name;
  }
  EXPECT_TRUE(call("init_database", "{}").handled);
}

// The wording depends on how the value fails. 7.0 is refused for an i64 although it is whole,
// because it was written as floating point. 9223372036854775808 is an integer, one above the
// largest i64, so it is an "invalid value" and not an "invalid type". An empty object lacks
// several keys of add_song, yet the answer names title alone.
TEST_F(DispatcherTest, ArgumentFaultsAnswerTheirExactText) {
  struct Case {
    const char* command;
    const char* args;
    const char* expected;
  } cases[] = {
      // the first failing argument in table order is the one reported
      {"add_song", R"({})",
       "invalid args `title` for command `add_song`: command add_song missing required key title"},
      {"add_song", R"({"title":"A","content":"x","collectionName":"C","number":3.5})",
       "invalid args `number` for command `add_song`: invalid type: floating point `3.5`, expected i64"},
      {"add_song", R"({"title":"A","content":"x","collectionName":"C","number":"3"})",
       "invalid args `number` for command `add_song`: invalid type: string \"3\", expected i64"},
      {"add_song", R"({"title":5,"content":"x","collectionName":"C"})",
       "invalid args `title` for command `add_song`: invalid type: integer `5`, expected a string"},
      {"add_song", R"({"title":null,"content":"x","collectionName":"C"})",
       "invalid args `title` for command `add_song`: invalid type: null, expected a string"},
      {"update_song", R"({"id":7.0,"newTitle":"A","content":"x","collectionName":"C"})",
       "invalid args `id` for command `update_song`: invalid type: floating point `7.0`, expected i64"},
      {"update_song", R"({"id":9223372036854775808,"newTitle":"A","content":"x","collectionName":"C"})",
       "invalid args `id` for command `update_song`: invalid value: integer `9223372036854775808`, expected i64"},
      {"update_song", R"({"id":1,"content":"x","collectionName":"C"})",
       "invalid args `newTitle` for command `update_song`: command update_song missing required key newTitle"},
      {"delete_song", R"({"id":[1]})",
       "invalid args `id` for command `delete_song`: invalid type: sequence, expected i64"},
      {"set_auto_sync_enabled", R"({"enabled":"true"})",
       "invalid args `enabled` for command `set_auto_sync_enabled`: invalid type: string \"true\", expected a boolean"},
      {"save_setting", R"({"key":"k","value":{}})",
       "invalid args `value` for command `save_setting`: invalid type: map, expected a string"},
      // a negative id is an integer: it reaches the body
      {"update_song", R"({"id":-1,"newTitle":"A","content":"x","collectionName":"C"})",
       "Louvor com id -1 não encontrado"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.args), c.expected) << c.command << " " << c.args;
}

TEST_F(DispatcherTest, OptionalAndInjectedArguments) {
  // number missing or null: added without a number; a page's dbState is never read
  EXPECT_EQ(error_of("add_song", R"({"title":"A","content":"x","collectionName":"C","dbState":"evil"})"), "ok: null");
  EXPECT_EQ(error_of("add_song", R"({"title":"B","content":"x","collectionName":"C","number":null,"extra":1})"),
            "ok: null");
  // Both songs are counted: A left the number out and B sent null, and each is stored as NULL. The
  // unknown key "extra" did not stop B from being added.
  EXPECT_EQ(tessivo::testing::query_text(db(), "SELECT COUNT(*) FROM songs WHERE number IS NULL"), "2");
}

TEST_F(DispatcherTest, SettingsCommandsRoundTrip) {
  auto init = call("init_database", "{}");
  ASSERT_TRUE(init.result.ok());
  // With nothing stored yet the settings are empty, and automatic sync still reads as on: the
  // default comes from the code that answers, not from a row.
  EXPECT_EQ((*init.result)["settings"], Json::object());
  EXPECT_TRUE((*init.result)["lastSyncAt"].is_null());
  EXPECT_EQ((*init.result)["autoSyncEnabled"], true);
  // The order of the keys is compared too. It is not alphabetical, so this holds only while Json
  // keeps insertion order.
  EXPECT_EQ(std::vector<std::string>({"collections", "settings", "lastSyncAt", "autoSyncEnabled"}),
            [&] {
              std::vector<std::string> keys;
              for (auto& [k, v] : init.result->items()) keys.push_back(k);
              return keys;
            }());

  struct Case {
    const char* stored;
    // Just the exact text "false" turns automatic sync off. "False", "0", "no" and the empty
    // string all leave it on.
    bool expected;
  } cases[] = {{"false", false}, {"False", true}, {"0", true}, {"no", true}, {"", true}, {"true", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(error_of("save_setting", Json{{"key", "auto_sync_enabled"}, {"value", c.stored}}.dump()), "ok: null");
    EXPECT_EQ(error_of("get_auto_sync_enabled", "{}"), std::string("ok: ") + (c.expected ? "true" : "false")) << c.stored;
    // The flag is read by two commands, get_auto_sync_enabled and init_database, and they must
    // agree, while the settings map still returns the stored text unchanged, such as "no" beside a
    // flag of true.
    auto again = call("init_database", "{}");
    EXPECT_EQ((*again.result)["autoSyncEnabled"], c.expected) << c.stored;
    EXPECT_EQ((*again.result)["settings"]["auto_sync_enabled"], c.stored);
  }
  EXPECT_EQ(error_of("set_auto_sync_enabled", R"({"enabled":true})"), "ok: null");
  // The boolean command writes the same row as save_setting, as the text "true", so either command
  // can overwrite the other's value.
  EXPECT_EQ(tessivo::testing::query_text(db(), "SELECT value FROM settings WHERE key='auto_sync_enabled'"), "true");

  EXPECT_EQ(error_of("get_last_sync_time", "{}"), "ok: null");
  EXPECT_EQ(error_of("save_setting", R"({"key":"last_sync_at","value":"2024-03-05T07:08:09.120+00:00"})"), "ok: null");
  EXPECT_EQ(error_of("get_last_sync_time", "{}"), "ok: \"2024-03-05T07:08:09.120+00:00\"");
  EXPECT_EQ((*call("init_database", "{}").result)["lastSyncAt"], "2024-03-05T07:08:09.120+00:00");
}

TEST_F(DispatcherTest, BodyErrorsPassThrough) {
  // A title of three spaces counts as empty. Errors from a command's body arrive without the
  // "invalid args" prefix that argument faults carry.
  EXPECT_EQ(error_of("add_song", R"({"title":"   ","content":"x","collectionName":"C"})"), "Título não pode ser vazio");
  EXPECT_EQ(error_of("delete_song", R"({"id":424242})"), "Louvor com id 424242 não encontrado");
}

TEST(CommandArgs, KindsAndRanges) {
  WindowlessApp app;
  ManagedStates states;
  CommandRequest r;
  r.command = "search_songs";
  // b and c sit on either side of the u32 limit: 4294967295 is accepted and 4294967296 is refused
  // as a value out of range.
  r.args = Json::parse(R"({"a":-1,"b":4294967296,"c":4294967295,"d":null,"e":0,"f":[1],"g":["x","y"],"h":2.5})");
  CommandArgs args(r, app, states);
  EXPECT_EQ(args.opt_u32("a").error(),
            "invalid args `a` for command `search_songs`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(args.opt_u32("b").error(),
            "invalid args `b` for command `search_songs`: invalid value: integer `4294967296`, expected u32");
  // The first star opens the Result and the second the optional inside it. A null or absent key is
  // a success with an empty optional, which is why the next two checks look at has_value() and not
  // at an error.
  EXPECT_EQ(**args.opt_u32("c"), 4294967295u);
  EXPECT_FALSE(args.opt_u32("d")->has_value());
  EXPECT_FALSE(args.opt_u32("missing")->has_value());
  EXPECT_EQ(**args.opt_u32("e"), 0u);
  // A bad entry in a list is reported under the list's key, with the entry's own value: f holds
  // [1], so the text names integer `1`.
  EXPECT_EQ(args.texts("f").error(),
            "invalid args `f` for command `search_songs`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(*args.texts("g"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(args.opt_boolean("h").error(),
            "invalid args `h` for command `search_songs`: invalid type: floating point `2.5`, expected a boolean");
  EXPECT_FALSE(args.opt_boolean("d")->has_value());
  // Nothing was registered in states, so asking for a DbState gives an error text and not a null
  // pointer.
  EXPECT_EQ(args.state<DbState>("dbState").error(), "state not managed for field `dbState` on command `search_songs`");

  // args was built before this flag is set and still has to see it, so CommandArgs reads through
  // to r; the request must outlive it.
  r.bytes_payload = true;
  EXPECT_EQ(args.text("query").error(),
            "invalid args `query` for command `search_songs`: command search_songs expected a value for key query "
            "but the IPC call used a bytes payload");
}

TEST(Dispatcher, AsyncCommandsAnswerFromTheirTask) {
  WindowlessApp app;
  ManagedStates states;
  ThreadsOnDemand tasks;
  CommandLanes lanes(tasks);
  std::promise<std::string> first, second;
  const std::vector<CommandEntry> table = {
      {"slow", Lane::task, [](const CommandArgs& a) -> Result<Json> {
         auto t = a.text("tag");
         if (!t) return std::move(t).take_error();
         return Json(*t);
       }}};
  const DispatchContext ctx{app, states, lanes};
  CommandRequest r;
  r.command = "slow";
  r.args = Json{{"tag", "one"}};
  EXPECT_TRUE(dispatch_command(ctx, table, r, [&](Result<Json> x) { first.set_value(x ? x->dump() : x.error()); }));
  // The request is reused while the first task may still be running. The first answer must still
  // be "one", so a dispatched command needs arguments of its own.
  r.args = Json::object();
  EXPECT_TRUE(dispatch_command(ctx, table, r, [&](Result<Json> x) { second.set_value(x ? x->dump() : x.error()); }));
  EXPECT_EQ(first.get_future().get(), "\"one\"");
  EXPECT_EQ(second.get_future().get(), "invalid args `tag` for command `slow`: command slow missing required key tag");
}

}  // namespace

namespace {

class SearchPagingTest : public DispatcherTest {};

TEST_F(SearchPagingTest, PageSizeDefaultsAndLimits) {
  // One transaction spans all the inserts, so SQLite does not commit 520 times. 520 songs exceed
  // both the default page of 100 and the cap of 500, which makes each limit visible.
  tessivo::testing::exec_sql(db(), "BEGIN");
  for (int i = 0; i < 520; ++i)
    ASSERT_TRUE(add_song(*db_, "Louvor " + std::to_string(i), "letra", "Avulsos", std::nullopt).ok());
  tessivo::testing::exec_sql(db(), "COMMIT");
  // Gives "songs in this page/total_count", or the error text. Limit 1000 is cut to 500 and gives
  // "500/520"; offset 500 with limit 50 leaves the last 20 and gives "20/520".
  auto count = [&](const std::string& args) -> std::string {
    auto a = call("search_songs", args);
    if (!a.result) return a.result.error();
    return std::to_string((*a.result)["songs"].size()) + "/" + (*a.result)["total_count"].dump();
  };
  EXPECT_EQ(count(R"({"query":"","category":"Todas"})"), "100/520");
  EXPECT_EQ(count(R"({"query":"","category":"Todas","limit":null,"offset":null})"), "100/520");
  EXPECT_EQ(count(R"({"query":"","category":"Todas","limit":1000})"), "500/520");
  EXPECT_EQ(count(R"({"query":"","category":"Todas","limit":0})"), "0/0");  // no row carries the count
  EXPECT_EQ(count(R"({"query":"","category":"Todas","limit":50,"offset":500})"), "20/520");
  EXPECT_EQ(count(R"({"query":"","category":"Todas","limit":-1})"),
            "invalid args `limit` for command `search_songs`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(count(R"({"query":"","category":"Todas","limit":4294967296})"),
            "invalid args `limit` for command `search_songs`: invalid value: integer `4294967296`, expected u32");
}

}  // namespace
