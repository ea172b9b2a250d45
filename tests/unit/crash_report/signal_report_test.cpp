/*
 * Crashes child processes with real faults and checks the report that the signal handler writes
 * before each one dies. A child turns off core files, installs the hook with a shared action log,
 * records actions and then faults. The parent checks which signal ended the child and the line on
 * stderr, then reads the report from the data folder both processes share. Stack overflows are
 * tried on several kinds of thread, because a handler cannot run on a stack that is already full.
 * The last tests cover the abort after a fatal error and a foreign handler that calls ours.
 */
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "crash_report/crash_file.h"
#include "crash_report/panic_hook.h"
#include "support/thread_start.h"
#include "db/connection.h"
#include "support/data_dir.h"
#include "support/task_pool.h"
#include "unit/crash_report/temp_data_home.h"

using namespace tessivo;
using tessivo::testing::DiagnosticsDataHome;

namespace {

// Real faults, not raise(): the handler must cope with the state a crash leaves. The undefined-behaviour
// sanitizer would report the first two before the fault itself: it is kept out of them.
__attribute__((no_sanitize("undefined"))) void null_write() {
  // The pointer itself is volatile, so the compiler has to load it at run time and cannot treat
  // the write as a known null access and drop it.
  volatile int* volatile target = nullptr;
  *target = 1;
}

__attribute__((no_sanitize("undefined"))) void divide_by_zero() {
  volatile int zero = 0, seven = 7;  // 1 / x would be compiled without a division
  volatile int result = seven / zero;
  (void)result;
}

void read_past_the_end_of_a_mapped_file() {
  FILE* file = std::tmpfile();
  // mmap accepts a length beyond the end of the file; the fault comes only when the page is
  // touched, and as SIGBUS, not SIGSEGV.
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0));
  (void)page[0];  // the file is empty: no page behind the mapping
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// The addition after the call and the volatile frame keep the compiler from turning the recursion
// into a loop. Each call takes at least 1 KiB, so a stack of 8 MiB is used up in fewer than 8192
// calls.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

void overflow_the_stack() { (void)recurse(0); }

// The same overflow on threads of ours: each has its own alternate stack for the handler.
[[noreturn]] void wait_for_the_crash() {
  // The overflow happens on another thread, so this one has to stay alive until the signal ends
  // the process. pause() returns after a handled signal, hence the loop.
  for (;;) ::pause();
}
void overflow_on_a_lane() {
  static TaskPool lane(1, "test");
  lane.post(overflow_the_stack);
  wait_for_the_crash();
}
void overflow_on_the_async_runtime() {
  static ThreadsOnDemand runtime;
  runtime.post(overflow_the_stack);
  wait_for_the_crash();
}
void overflow_on_a_thread_of_its_own() {
  start_thread("test", overflow_the_stack).detach();
  wait_for_the_crash();
}

// SQLite runs each automatic extension on the thread that opens the connection: here, the quick check's.
int overflow_on_open(sqlite3*, char**, const sqlite3_api_routines*) {
  overflow_the_stack();
  return SQLITE_OK;
}
void overflow_on_the_quick_check() {
  // The file lies beside the data folder, not in it, so the later check that the folder holds only
  // crash_report.json still works.
  const std::filesystem::path file = app_data_dir()->parent_path() / "verificado.db";
  std::fclose(std::fopen(file.c_str(), "w"));  // an empty file opens as an empty database
  // SQLite takes the entry point as void (*)() and calls it with its real signature, hence the
  // cast. The registration is process-wide, but it is made only in the child.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(overflow_on_open));
  (void)start_quick_check(file).get();
  wait_for_the_crash();
}

void abort_now() { std::abort(); }

// The crashes are meant: no core file for each of them.
void no_core_file() {
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

using SignalReportDeathTest = ::testing::Test;

TEST_F(SignalReportDeathTest, EachCrashSignalLeavesAReportAndStillEndsTheProcessBySignal) {
  struct Case {
    const char* what;
    void (*crash)();
    int signal;
    const char* message;
  } cases[] = {
      {"null write", null_write, SIGSEGV, "Sinal SIGSEGV: acesso inválido à memória"},
      {"stack overflow", overflow_the_stack, SIGSEGV, "Sinal SIGSEGV: acesso inválido à memória"},
      {"stack overflow on a lane", overflow_on_a_lane, SIGSEGV, "Sinal SIGSEGV: acesso inválido à memória"},
      {"stack overflow on the async runtime", overflow_on_the_async_runtime, SIGSEGV,
       "Sinal SIGSEGV: acesso inválido à memória"},
      {"stack overflow on a thread", overflow_on_a_thread_of_its_own, SIGSEGV, "Sinal SIGSEGV: acesso inválido à memória"},
      {"stack overflow on the quick check's thread", overflow_on_the_quick_check, SIGSEGV,
       "Sinal SIGSEGV: acesso inválido à memória"},
      {"division by zero", divide_by_zero, SIGFPE, "Sinal SIGFPE: erro aritmético"},
      {"mapped file without pages", read_past_the_end_of_a_mapped_file, SIGBUS,
       "Sinal SIGBUS: erro de acesso ao arquivo ou à memória"},
      {"abort", abort_now, SIGABRT, "Sinal SIGABRT: programa abortado"},
  };
  // The fraction may be absent or have 3, 6 or 9 digits: 17:02:03.123+00:00 matches,
  // 17:02:03.12+00:00 does not.
  const std::regex time_form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  for (const Case& c : cases) {
    DiagnosticsDataHome home;
    std::filesystem::create_directories(home.data_dir());
    // KilledBySignal fails if the child merely exits with a code: after writing the report the
    // handler must let the original signal take its course.
    EXPECT_EXIT(
        {
          no_core_file();
          auto log = std::make_shared<ActionLogState>();
          install_panic_hook(log);
          (void)log_action(*log, "song_projected", std::nullopt);
          c.crash();
        },
        ::testing::KilledBySignal(c.signal), std::string("Panic capturado: ") + c.message + " at <signal>:0:0")
        << c.what;
    auto read = check_crash_report();
    ASSERT_TRUE(read.ok()) << c.what << ": " << read.error();
    ASSERT_TRUE(read->has_value()) << c.what << ": no report";
    // The first star unwraps the result, the second the optional inside it; both were asserted
    // above.
    const CrashData& report = **read;
    EXPECT_EQ(report.error_message, c.message) << c.what;
    EXPECT_EQ(report.error_details, std::string(c.message) + " at <signal>:0:0");
    EXPECT_EQ(report.phase, kNativePanicPhase);
    EXPECT_EQ(report.app_version, kAppVersion);
    ASSERT_EQ(report.action_log.size(), 1u) << c.what;
    EXPECT_EQ(report.action_log[0].action, "song_projected");
    // An action logged without details reads back with an empty string.
    EXPECT_EQ(report.action_log[0].details, "");
    EXPECT_TRUE(std::regex_match(report.timestamp, time_form)) << report.timestamp;
    // Proves that whatever file was used while writing is gone by the time the process ends.
    EXPECT_EQ(home.entries(), std::vector<std::string>{"crash_report.json"}) << c.what << ": no temporary left";
  }
}

// The child logs 1 + 60 + 1 + 1 = 63 actions and the log keeps 50, so the oldest 13 drop out:
// before_the_hook and slide_0 to slide_11. That leaves slide_12 to slide_59 at indexes 0 to 47,
// then tab_changed at 48 and big at 49.
TEST_F(SignalReportDeathTest, TheReportCarriesTheActionLogAsLogActionLeftIt) {
  DiagnosticsDataHome home;
  std::filesystem::create_directories(home.data_dir());
  const std::string long_details(5000, 'x');
  EXPECT_EXIT(
      {
        no_core_file();
        auto log = std::make_shared<ActionLogState>();
        (void)log_action(*log, "before_the_hook", std::nullopt);
        install_panic_hook(log);
        for (int i = 0; i < 60; ++i) (void)log_action(*log, "slide_" + std::to_string(i), std::nullopt);
        (void)log_action(*log, "tab_changed", std::string(R"({"tab":"bíblia","quote":"\"","nl":"a\nb"})"));
        (void)log_action(*log, "big", long_details);
        null_write();
      },
      ::testing::KilledBySignal(SIGSEGV), "Panic capturado: Sinal SIGSEGV");
  auto read = check_crash_report();
  ASSERT_TRUE(read.ok() && read->has_value());
  const auto& log = (*read)->action_log;
  ASSERT_EQ(log.size(), kActionLogCapacity) << "the last 50, as the log holds them";
  EXPECT_EQ(log.front().action, "slide_12");
  EXPECT_EQ(log[48].action, "tab_changed");
  // Quotes, backslashes and a non-ASCII letter must survive being escaped into the report and
  // parsed back.
  EXPECT_EQ(log[48].details, R"({"tab":"bíblia","quote":"\"","nl":"a\nb"})");
  EXPECT_EQ(log[49].details, long_details.substr(0, 2048)) << "long details are cut";
  for (const auto& entry : log) EXPECT_FALSE(entry.timestamp.empty());
}

// fatal_error ends in SIGABRT, which has a report of its own ("programa abortado"). That one must
// not replace the first, which holds the real cause.
TEST_F(SignalReportDeathTest, TheAbortAfterAFatalErrorKeepsItsReport) {
  DiagnosticsDataHome home;
  std::filesystem::create_directories(home.data_dir());
  EXPECT_EXIT(
      {
        no_core_file();
        install_panic_hook(std::make_shared<ActionLogState>());
        fatal_error("Erro nas migrações: banco danificado");
      },
      ::testing::KilledBySignal(SIGABRT), "Panic capturado: Erro nas migrações");
  auto read = check_crash_report();
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->error_message, "Erro nas migrações: banco danificado");
}

namespace {

// Filled by the sigaction call in the test below with the handler it displaces, so that
// chaining_handler can pass the signal on.
struct sigaction g_ours;
void chaining_handler(int sig) { g_ours.sa_handler(sig); }  // as libraries that install theirs later do

}  // namespace

// Ours runs second here, called from a handler that stays registered for SIGSEGV. The process must
// still die of SIGSEGV; being ended by the alarm instead would fail the test.
TEST_F(SignalReportDeathTest, AHandlerInstalledLaterThatCallsOursStillEndsTheProcess) {
  DiagnosticsDataHome home;
  std::filesystem::create_directories(home.data_dir());
  EXPECT_EXIT(
      {
        no_core_file();
        ::alarm(5);  // a loop between the two handlers ends here instead of hanging the test
        install_panic_hook(std::make_shared<ActionLogState>());
        struct sigaction theirs {};
        theirs.sa_handler = chaining_handler;
        sigemptyset(&theirs.sa_mask);
        ::sigaction(SIGSEGV, &theirs, &g_ours);
        null_write();
      },
      ::testing::KilledBySignal(SIGSEGV), "Panic capturado: Sinal SIGSEGV");
  auto read = check_crash_report();
  ASSERT_TRUE(read.ok() && read->has_value());
}
