/*
 * Checks what a panic leaves behind: a line on stderr and a crash report in a data folder private
 * to the test. The direct calls to crash_panic_hook return, so both can be examined in the same
 * process. The last two tests install the hook and let a child process die; the parent then reads
 * the report from disk. The tests that expect a report create the data folder first, since the
 * hook does not.
 */
#include <thread>

#include <gtest/gtest.h>

#include "crash_report/crash_file.h"
#include "crash_report/panic_hook.h"
#include "unit/crash_report/temp_data_home.h"

using namespace tessivo;
using tessivo::testing::DiagnosticsDataHome;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {
// A failed read and a missing report both come back as nullopt, so has_value() in the tests means
// "found and parsed".
std::optional<CrashData> saved_report() {
  auto read = check_crash_report();
  return read.ok() ? *read : std::nullopt;
}
}  // namespace

TEST(CrashPanicHook, WritesTheReportAndPrintsItsLine) {
  DiagnosticsDataHome home;
  std::filesystem::create_directories(home.data_dir());
  ActionLogState log;
  ASSERT_TRUE(log_action(log, "tab_changed", std::string(R"({"tab":"clock"})")).ok());

  CaptureStderr();
  crash_panic_hook(&log, PanicInfo{"índice fora \xFF", "src/lib/run.cpp", 42, 7});
  // The stray byte \xFF reaches stderr unchanged, while the saved report holds U+FFFD (EF BF BD)
  // in its place, as JSON text has to be valid UTF-8.
  EXPECT_EQ(GetCapturedStderr(), "[crash_report] Panic capturado: índice fora \xFF at src/lib/run.cpp:42:7\n");

  const auto report = saved_report();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->error_message, "índice fora \xEF\xBF\xBD");
  EXPECT_EQ(report->error_details, "índice fora \xEF\xBF\xBD at src/lib/run.cpp:42:7");
  EXPECT_EQ(report->phase, kNativePanicPhase);
  EXPECT_EQ(report->app_version, "0.3.2");
  EXPECT_EQ(report->os_info, "linux x86_64");
  ASSERT_EQ(report->action_log.size(), 1u);
  EXPECT_EQ(report->action_log[0].details, R"({"tab":"clock"})");
  EXPECT_EQ(log.entries.size(), 1u);  // a report never changes the log
}

TEST(CrashPanicHook, OnTheThreadHoldingTheLogLockRecordsAnEmptyLog) {
  DiagnosticsDataHome home;
  std::filesystem::create_directories(home.data_dir());
  ActionLogState log;
  ASSERT_TRUE(log_action(log, "a", std::nullopt).ok());
  // std::mutex is not recursive: a hook that waited for this lock would hang on its own thread. It
  // has to give up the log, losing entry "a", and still save the report.
  std::lock_guard held(log.mutex);
  CaptureStderr();
  crash_panic_hook(&log, PanicInfo{"dentro do log", "x.cpp", 1, 1});
  GetCapturedStderr();
  const auto report = saved_report();
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->action_log.empty());
}

TEST(CrashPanicHook, WithoutTheDataFolderWritesNothingButStillPrints) {
  DiagnosticsDataHome home;
  CaptureStderr();
  crash_panic_hook(nullptr, PanicInfo{"cedo demais", "main.cpp", 3, 5});
  EXPECT_EQ(GetCapturedStderr(), "[crash_report] Panic capturado: cedo demais at main.cpp:3:5\n");
  EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

TEST(ExceptionMessage, TextPayloadsOrUnknownPanic) {
  // The argument is taken by value, so the literal "fixo" decays to const char* and is thrown as
  // that type.
  auto of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return exception_message(std::current_exception());
    }
  };
  EXPECT_EQ(of(std::runtime_error("falhou")), "falhou");
  EXPECT_EQ(of(std::string("texto")), "texto");
  EXPECT_EQ(of("fixo"), "fixo");
  EXPECT_EQ(of(42), "Unknown panic");
  EXPECT_EQ(exception_message(nullptr), "Unknown panic");
}

// The installed hook ends the process; these run in a forked child.
using PanicHookDeathTest = ::testing::Test;

// The entry is logged after the hook is installed, so the report shows the log as it is at the
// crash. The exception carries no source position, hence <unknown>:0:0.
TEST_F(PanicHookDeathTest, UncaughtExceptionOnAnyThreadIsReportedThenThePreviousHandlerRuns) {
  DiagnosticsDataHome home;
  std::filesystem::create_directories(home.data_dir());
  EXPECT_DEATH(
      {
        auto log = std::make_shared<ActionLogState>();
        install_panic_hook(log);
        (void)log_action(*log, "song_projected", std::nullopt);
        std::thread([] { throw std::runtime_error("falha na thread"); }).join();
      },
      "Panic capturado: falha na thread at <unknown>:0:0\n(.|\n)*terminate called after throwing.*runtime_error");
  const auto report = saved_report();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->error_message, "falha na thread");
  ASSERT_EQ(report->action_log.size(), 1u);
  EXPECT_EQ(report->action_log[0].action, "song_projected");
}

// Line and column are matched as digits, so that edits to this file don't break the test.
TEST_F(PanicHookDeathTest, FatalErrorCarriesItsSourceLocation) {
  DiagnosticsDataHome home;
  std::filesystem::create_directories(home.data_dir());
  EXPECT_DEATH(
      {
        install_panic_hook(std::make_shared<ActionLogState>());
        fatal_error("Failed to setup app: Erro ao abrir banco");
      },
      "Panic capturado: Failed to setup app: Erro ao abrir banco at .*panic_hook_test.cpp:[0-9]+:[0-9]+");
  const auto report = saved_report();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->error_message, "Failed to setup app: Erro ao abrir banco");
  EXPECT_NE(report->error_details.find("panic_hook_test.cpp:"), std::string::npos) << report->error_details;
}
