/*
 * Follows the crash report file through its life: written by report_boot_error, read by
 * check_crash_report and removed by dismiss_crash_report. Each DiagnosticsDataHome gives the test
 * a data folder to plant files in and inspect, while the functions under test find that folder by
 * themselves. Writing must leave either the new report or the earlier one, never a part. Reading
 * sorts what it finds into three outcomes: a good report is offered and kept, a damaged one is
 * deleted, and one that is oversized, not UTF-8 or a link is set aside under another name.
 */
#include <sys/resource.h>

#include <csignal>
#include <regex>

#include <gtest/gtest.h>

#include "crash_report/crash_file.h"
#include "unit/crash_report/temp_data_home.h"

using namespace tessivo;
using tessivo::testing::DiagnosticsDataHome;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Captures the line that report_boot_error prints to stderr, keeping the test output quiet where
// that line is not under test.
Status boot_error(ActionLogState& log, const std::string& phase, const std::string& message,
                  std::optional<std::string> stack) {
  CaptureStderr();
  Status done = report_boot_error(log, phase, message, std::move(stack));
  GetCapturedStderr();
  return done;
}

// Has no closing brace: the tests add "}" for a valid report, add keys before it, or use the text
// as it is for a truncated one.
const char* kFullReport = R"({
  "report_id": "r1",
  "error_message": "m",
  "error_details": "d",
  "action_log": [],
  "os_info": "linux x86_64",
  "timestamp": "2026-12-14T17:02:03+00:00")";

}  // namespace

TEST(ReportBootError, WritesThePrettyFormWithKeysInOrderCreatingTheFolder) {
  DiagnosticsDataHome home;
  ActionLogState log;
  ASSERT_TRUE(log_action(log, "tab_changed", std::nullopt).ok());
  ASSERT_TRUE(log_action(log, "song_projected", std::string(R"({"title":"Aleluia"})")).ok());

  CaptureStderr();
  ASSERT_TRUE(report_boot_error(log, "bootstrap", "init falhou", std::nullopt).ok());
  EXPECT_EQ(GetCapturedStderr(), "[crash_report] Boot error registrado: init falhou (bootstrap)\n");

  const std::string text = home.read_report();
  // The identifier must have the shape of a version 4 UUID: a 4 opens the third group and one of
  // 8, 9, a or b the fourth. Without a stack, error_details repeats the message.
  const std::regex form(
      R"(\{
  "report_id": "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
  "error_message": "init falhou",
  "error_details": "init falhou",
  "action_log": \[
    \{
      "action": "tab_changed",
      "details": "",
      "timestamp": "[^"]+\+00:00"
    \},
    \{
      "action": "song_projected",
      "details": "\{\\"title\\":\\"Aleluia\\"\}",
      "timestamp": "[^"]+"
    \}
  \],
  "os_info": "linux x86_64",
  "timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00",
  "app_version": "0.3.2",
  "phase": "bootstrap"
\})");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  EXPECT_EQ(home.entries(), std::vector<std::string>{"crash_report.json"});  // no temporary file left

  // A stack is kept as the details; a second report replaces the first whole.
  const std::string first_id = check_crash_report()->value().report_id;
  ASSERT_TRUE(boot_error(log, "render", "outra", std::string("at App.tsx:3")).ok());
  const auto second = check_crash_report();
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_NE((*second)->report_id, first_id);
  EXPECT_EQ((*second)->error_details, "at App.tsx:3");
  EXPECT_EQ((*second)->phase, "render");
  EXPECT_EQ(home.entries().size(), 1u);
}

TEST(ReportBootError, EmptyActionLogWhenTheLockIsBusyAndNoHalfFileOnFailure) {
  DiagnosticsDataHome home;
  ActionLogState log;
  ASSERT_TRUE(log_action(log, "a", std::nullopt).ok());
  {
    // With the lock held by this same thread, waiting for it would hang the report; it is written
    // with an empty action log instead.
    std::lock_guard held(log.mutex);
    ASSERT_TRUE(boot_error(log, "bootstrap", "m", std::nullopt).ok());
  }
  EXPECT_NE(home.read_report().find("\"action_log\": []"), std::string::npos);

  // The report's place taken by a folder: the write fails, and neither the folder nor a temporary
  // file is left behind changed.
  std::filesystem::remove(home.report_file());
  // The inner folder keeps the report's name occupied by a directory that is not empty, which a
  // file cannot replace.
  std::filesystem::create_directories(home.report_file() / "x");
  const Status failed = boot_error(log, "bootstrap", "m", std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Erro ao gravar boot error: Is a directory (os error 21)");
  // The single name listed is the folder itself, so the failed attempt removed its temporary file.
  EXPECT_EQ(home.entries(), std::vector<std::string>{"crash_report.json"});

  // The data folder's place taken by a file.
  std::filesystem::remove_all(home.data_dir());
  std::ofstream(home.data_dir()) << "x";
  const Status no_folder = boot_error(log, "bootstrap", "m", std::nullopt);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().rfind("Erro ao criar diretório do crash report: ", 0), 0u) << no_folder.error();
}

TEST(ReportBootError, AWriteCutShortLeavesTheEarlierReportWhole) {
  DiagnosticsDataHome home;
  ActionLogState log;
  ASSERT_TRUE(boot_error(log, "bootstrap", "primeiro", std::nullopt).ok());
  const std::string earlier = home.read_report();

  // Files may not grow past 64 bytes: the next report's write fails half-way.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with error 27, which the code can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  const Status failed = boot_error(log, "bootstrap", std::string(500, 'x'), std::nullopt);
  // The limit and the signal handler apply to the whole process, so both are restored before the
  // first ASSERT, which could leave the test early.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Erro ao gravar boot error: File too large (os error 27)");
  EXPECT_EQ(home.read_report(), earlier);
  EXPECT_EQ(home.entries(), std::vector<std::string>{"crash_report.json"});
}

TEST(ReportBootError, InvalidUtf8IsReplacedAndTheReportStaysReadable) {
  DiagnosticsDataHome home;
  ActionLogState log;
  ASSERT_TRUE(log_action(log, "bad\xC3", std::string("\xFF")).ok());
  // E2 82 are the first two bytes of a three-byte character. The pair becomes one replacement
  // character, EF BF BD, not one for each byte.
  ASSERT_TRUE(boot_error(log, "bootstrap", "falha \xE2\x82", std::nullopt).ok());
  const auto read = check_crash_report();
  ASSERT_TRUE(read.ok() && read->has_value()) << (read.ok() ? "none" : read.error());
  EXPECT_EQ((*read)->error_message, "falha \xEF\xBF\xBD");
  EXPECT_EQ((*read)->action_log.at(0).details, "\xEF\xBF\xBD");
}

TEST(CheckCrashReport, NoneWhenAbsentRecordWhenPresent) {
  DiagnosticsDataHome home;
  auto none = check_crash_report();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  home.write_report(std::string(kFullReport) + "\n}");  // written by a version without the optional keys
  auto read = check_crash_report();
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->report_id, "r1");
  EXPECT_FALSE((*read)->app_version.has_value());
  EXPECT_FALSE((*read)->phase.has_value());
  EXPECT_TRUE(std::filesystem::exists(home.report_file()));  // checking never removes a good report
  // Keys that the file lacked come out as null when the record is written again.
  EXPECT_EQ(to_json_text(Json(**read)),
            R"({"report_id":"r1","error_message":"m","error_details":"d","action_log":[],"os_info":"linux x86_64",)"
            R"("timestamp":"2026-12-14T17:02:03+00:00","app_version":null,"phase":null})");
}

TEST(CheckCrashReport, DamagedReportIsDeletedAndAnsweredAsNone) {
  // Each text fails in its own way: empty, truncated, a repeated key, a missing report_id, text
  // after the object, and 1e400, which is past the double range of about 1.8e308 even though its
  // key is unknown.
  const std::string damaged[] = {
      "",
      kFullReport,                                          // truncated
      std::string(kFullReport) + ",\n  \"report_id\": \"r2\"\n}",  // a key twice
      R"({"error_message":"m","error_details":"d","action_log":[],"os_info":"o","timestamp":"t"})",
      std::string(kFullReport) + "\n}\n}",
      std::string(kFullReport) + ",\n  \"size\": 1e400\n}",  // a number no double holds
  };
  for (const auto& text : damaged) {
    DiagnosticsDataHome home;
    home.write_report(text);
    auto read = check_crash_report();
    // Damage is not reported as an error: the caller gets the same answer as when no report
    // exists.
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_FALSE(read->has_value()) << text;
    EXPECT_FALSE(std::filesystem::exists(home.report_file())) << text;
  }
}

// Told once, logged, and set aside: the same error does not come back at every check.
TEST(CheckCrashReport, BytesThatAreNotUtf8AreAReadErrorOnce) {
  DiagnosticsDataHome home;
  // The byte FF never occurs in valid UTF-8, and the JSON around it is well formed, so the
  // encoding alone causes the refusal.
  const std::string bytes = std::string(kFullReport) + ",\"phase\":\"\xFF\"}";
  home.write_report(bytes);
  CaptureStderr();
  auto read = check_crash_report();
  const std::string logged = GetCapturedStderr();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Erro ao ler crash report: stream did not contain valid UTF-8");
  EXPECT_EQ(logged, "[crash_report] crash_report.json posto de lado como crash_report.rejected.json: stream did "
                    "not contain valid UTF-8\n");
  // The file set aside keeps its bytes unchanged, so it can still be examined.
  EXPECT_EQ(tessivo::testing::read_file(home.data_dir() / "crash_report.rejected.json"), bytes);
  CaptureStderr();
  auto again = check_crash_report();
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->has_value());
}

// A report of 100 MB is never read whole: set aside unread, logged, and the operator is not asked to send it.
TEST(CheckCrashReport, AReportPastTheBoundIsSetAsideUnasked) {
  DiagnosticsDataHome home;
  std::string big = std::string(kFullReport) + "}";
  // The filler goes inside the error_details string, just after its opening quote, so the JSON
  // stays valid and only the size can be the reason for refusal.
  big.insert(big.find("\"d\"") + 1, std::string(100 * 1024 * 1024, 'd'));
  home.write_report(big);
  const std::string size = std::to_string(big.size());
  big.clear();
  CaptureStderr();
  auto read = check_crash_report();
  const std::string logged = GetCapturedStderr();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());
  EXPECT_EQ(logged, "[crash_report] crash_report.json posto de lado como crash_report.rejected.json: arquivo de " +
                        size + " bytes, acima do máximo de 1048576 bytes\n");
  EXPECT_FALSE(std::filesystem::exists(home.report_file()));
  EXPECT_EQ(std::to_string(std::filesystem::file_size(home.data_dir() / "crash_report.rejected.json")), size);
}

// The program's own reports reach the bound exactly: one of 1 MiB is offered, one byte more is set aside.
TEST(CheckCrashReport, TheBoundIsTheLargestReportRead) {
  for (const uint64_t size : {kMaxCrashReportBytes, kMaxCrashReportBytes + 1}) {
    DiagnosticsDataHome home;
    std::string report = std::string(kFullReport) + "}";
    const size_t details = report.find("\"d\"") + 1;
    // Pads the report to the exact size under test; the count is worked out from the length before
    // the insertion.
    report.insert(details, std::string(size - report.size(), 'd'));
    ASSERT_EQ(report.size(), size);
    home.write_report(report);
    CaptureStderr();
    auto read = check_crash_report();
    const std::string logged = GetCapturedStderr();
    ASSERT_TRUE(read.ok()) << read.error();
    const bool within = size <= kMaxCrashReportBytes;
    EXPECT_EQ(read->has_value(), within) << size;
    EXPECT_EQ(std::filesystem::exists(home.report_file()), within) << size;
    EXPECT_EQ(logged.empty(), within) << logged;
    if (within) {
      // The report is kFullReport plus one brace, and the filler joins the one "d" already there.
      // The details thus hold size - (length + 1) + 1 bytes, which is size minus the length of
      // kFullReport.
      EXPECT_EQ((*read)->error_details.size(), size - std::string(kFullReport).size());
    }
  }
}

// The name is a link to a report-shaped file elsewhere: neither read nor offered, and the file it points
// to is left as it was.
TEST(CheckCrashReport, AReportThatIsALinkIsNotFollowed) {
  DiagnosticsDataHome home;
  const std::filesystem::path elsewhere = home.root() / "alheio.json";
  const std::string theirs = std::string(kFullReport) + "}";
  tessivo::testing::write_file(elsewhere, theirs);
  std::filesystem::create_directories(home.data_dir());
  std::filesystem::create_symlink(elsewhere, home.report_file());
  CaptureStderr();
  auto read = check_crash_report();
  const std::string logged = GetCapturedStderr();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Erro ao ler crash report: o arquivo é um link simbólico e não é seguido");
  EXPECT_NE(logged.find("[crash_report] crash_report.json posto de lado"), std::string::npos) << logged;
  // symlink_status looks at the name itself. A plain exists would follow a link and answer for its
  // target.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home.report_file())));
  EXPECT_EQ(tessivo::testing::read_file(elsewhere), theirs);
}

// Whatever the page sends, the program's own report fits the bound it reads with, and still reads.
TEST(ReportBootError, AReportOfHugeTextsIsWrittenWithinTheBound) {
  DiagnosticsDataHome home;
  ActionLogState log;
  // Each quote takes two bytes once escaped in JSON, so the written log is larger than the text it
  // keeps.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(log_action(log, "tab_changed", std::string(100 * 1024, '"')).ok());
  ASSERT_TRUE(boot_error(log, "bootstrap", "começo " + std::string(5 * 1024 * 1024, 'm'),
                         std::string(5 * 1024 * 1024, '\x01')).ok());
  const std::string text = home.read_report();
  EXPECT_LE(text.size(), kMaxCrashReportBytes);
  auto read = check_crash_report();
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_TRUE((*read)->error_message.starts_with("começo mmm")) << (*read)->error_message.substr(0, 20);
  // The mark at the end shows the message was cut, while its beginning, checked above, survives.
  EXPECT_TRUE((*read)->error_message.ends_with("…"));
  EXPECT_EQ((*read)->phase, "bootstrap");
}

TEST(DismissCrashReport, RemovesTheReportAndIsQuietWithoutOne) {
  DiagnosticsDataHome home;
  EXPECT_TRUE(dismiss_crash_report().ok());  // no data folder at all
  home.write_report(std::string(kFullReport) + "}");
  EXPECT_TRUE(dismiss_crash_report().ok());
  EXPECT_FALSE(std::filesystem::exists(home.report_file()));
  // Dismissing again after the report is gone still succeeds, so callers need not check for one
  // first.
  EXPECT_TRUE(dismiss_crash_report().ok());
}
