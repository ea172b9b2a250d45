#include <gtest/gtest.h>

#include "crash_report/crash_file.h"
#include "crash_report/panic_hook.h"
#include "telemetry/telemetry.h"
#include "unit/telemetry/webhook_fixture.h"

using namespace tessivo;

using CommandException = tessivo::testing::WebhookTest;

// What the dispatcher does with an exception that escapes a command: the report is saved, the page gets
// an error text, and the state the command had locked is free and usable again.
TEST_F(CommandException, IsReportedAndLeavesTheDatabaseUsable) {
  auto failing_command = [this]() -> Status {
    std::lock_guard lock(db_->mutex);
    throw std::logic_error("estado inesperado");
  };
  std::string answer;
  ::testing::internal::CaptureStderr();
  try {
    (void)failing_command();
  } catch (...) {
    answer = record_command_exception("delete_song");
  }
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(answer, "Erro ao executar comando delete_song: estado inesperado");
  const auto report = check_crash_report();
  ASSERT_TRUE(report.ok() && report->has_value());
  EXPECT_EQ((*report)->error_details, "estado inesperado at <delete_song>:0:0");
  EXPECT_TRUE(track_event(*db_, "after", std::nullopt).ok());
  EXPECT_EQ(column("SELECT event_type FROM telemetry_events"), std::vector<std::string>{"after"});
}
