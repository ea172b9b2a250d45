#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "telemetry/held_events.h"
#include "telemetry/telemetry.h"
#include "unit/lib/windowless_app.h"
#include "unit/telemetry/webhook_fixture.h"

using namespace tessivo;

namespace {

class CommandException : public tessivo::testing::WebhookTest {
 protected:
  void SetUp() override {
    WebhookTest::SetUp();
    states_.manage(db_);
  }
  Result<Json> call(std::span<const CommandEntry> table, const std::string& command) {
    CommandRequest request;
    request.command = command;
    request.args = Json::object();
    std::promise<Result<Json>> answered;
    const DispatchContext ctx{app_, states_, lanes_};
    EXPECT_TRUE(dispatch_command(ctx, table, request, [&](Result<Json> r) { answered.set_value(std::move(r)); }));
    return answered.get_future().get();
  }

  tessivo::testing::WindowlessApp app_;
  ManagedStates states_;
  ThreadsOnDemand tasks_;
  CommandLanes lanes_{tasks_};
};

// An exception that escapes a command while it holds the database is survived: the page gets the error
// text, the database lane goes on with the next command on the same connection, and since nothing
// crashed there is no crash report, only the usage event.
TEST_F(CommandException, IsSurvivedAndTheDatabaseLaneGoesOn) {
  const std::vector<CommandEntry> table = {
      {"delete_song", Lane::database,
       [this](const CommandArgs&) -> Result<Json> {
         std::lock_guard lock(db_->mutex);
         throw std::logic_error("estado inesperado");
       }},
      {"after", Lane::database, [this](const CommandArgs&) -> Result<Json> {
         if (auto tracked = track_event(*db_, "after", std::nullopt); !tracked) return err(tracked.error());
         return Json(nullptr);
       }}};
  ::testing::internal::CaptureStderr();
  const Result<Json> thrown = call(table, "delete_song");
  const Result<Json> next = call(table, "after");
  ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "Erro ao executar comando delete_song: estado inesperado");
  EXPECT_TRUE(next.ok()) << next.error();
  EXPECT_FALSE(std::filesystem::exists(home_.data_dir() / "crash_report.json"));
  ASSERT_TRUE(write_held_events(held_events()).ok());
  EXPECT_EQ(column("SELECT event_type || ' ' || coalesce(payload, '') FROM telemetry_events ORDER BY event_type"),
            (std::vector<std::string>{"after ", R"(error {"source":"native.delete_song","message":"estado inesperado"})"}));
}

}  // namespace
