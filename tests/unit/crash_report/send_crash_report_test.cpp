/*
 * Sends a saved crash report to a local test server and checks both ends: the exact JSON posted
 * and what becomes of the file. A report is read from the data folder, wrapped with the
 * installation id, version and build timestamp, posted, and deleted once the server accepts it.
 * The failure tests rely on the file staying in place, so that the same report can be sent again
 * later. The settings table supplies the installation id, seeded by one fixture and left out by
 * the other.
 */
#include <gtest/gtest.h>

#include "crash_report/crash_file.h"
#include "crash_report/send_crash_report.h"
#include "unit/telemetry/webhook_fixture.h"

using namespace tessivo;

namespace {

const char* kInstallation = "0b9f3c1e-5d7a-4e2b-9c4f-1a2b3c4d5e6f";

// Version 0.2.9 differs from the running 0.3.2, so the test can tell which of the two is sent. The
// "extra" key is unknown to the parser: it is accepted here and missing from the posted body.
const char* kReportWithVersion = R"({
  "report_id": "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f",
  "error_message": "falhou",
  "error_details": "falhou at src/a.cpp:1:2",
  "action_log": [
    {
      "action": "tab_changed",
      "details": "{\"tab\":\"bible\"}",
      "timestamp": "2026-12-14T17:02:03.123+00:00",
      "extra": 1
    }
  ],
  "os_info": "linux x86_64",
  "timestamp": "2026-12-14T17:02:04+00:00",
  "app_version": "0.2.9",
  "phase": "native_panic"
})";

// Has neither app_version nor phase; both are optional when read and go out as null.
const char* kReportWithoutVersion =
    R"({"report_id":"r","error_message":"m","error_details":"d","action_log":[],"os_info":"o","timestamp":"t"})";

class SendCrashReport : public tessivo::testing::WebhookTest {
 protected:
  // A fixed id in the settings lets the tests compare whole request bodies as literal text.
  void SetUp() override {
    WebhookTest::SetUp();
    exec(std::string("INSERT INTO settings (key, value) VALUES ('installation_id', '") + kInstallation + "')");
  }
};

}  // namespace

TEST_F(SendCrashReport, PostsTheReportWithItsOwnVersionAndDeletesItOn204) {
  home_.write_report(kReportWithVersion);
  ASSERT_TRUE(send_crash_report(*db_, server_.settings()).ok());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/webhook/crash-report");
  EXPECT_EQ(requests[0].content_type, "application/json");
  // Comparing the body as one string also pins the key order and the explicit null for an absent
  // build timestamp.
  EXPECT_EQ(requests[0].body,
            std::string(R"({"installation_id":")") + kInstallation +
                R"(","app_version":"0.2.9","build_timestamp":null,"report":{"report_id":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f",)"
                R"("error_message":"falhou","error_details":"falhou at src/a.cpp:1:2","action_log":[{"action":"tab_changed",)"
                R"("details":"{\"tab\":\"bible\"}","timestamp":"2026-12-14T17:02:03.123+00:00"}],"os_info":"linux x86_64",)"
                R"("timestamp":"2026-12-14T17:02:04+00:00","app_version":"0.2.9","phase":"native_panic"}})");
  EXPECT_FALSE(std::filesystem::exists(home_.report_file()));
}

TEST_F(SendCrashReport, WithoutAVersionSendsTheRunningOneAndKeepsNullInTheReport) {
  home_.write_report(kReportWithoutVersion);
  server_.status = 200;
  // Here the envelope takes the running version, 0.3.2, while the inner report keeps app_version
  // null: the receiver can still see that the report itself named none.
  ASSERT_TRUE(send_crash_report(*db_, WebhookSettings{server_.base_url(), 1765000000}).ok());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            std::string(R"({"installation_id":")") + kInstallation +
                R"(","app_version":"0.3.2","build_timestamp":1765000000,"report":{"report_id":"r","error_message":"m",)"
                R"("error_details":"d","action_log":[],"os_info":"o","timestamp":"t","app_version":null,"phase":null}})");
}

// The steps share one server and one file, so their order matters: the request list has to be
// still empty after the first two, which fail before anything is posted.
TEST_F(SendCrashReport, FailuresKeepTheFile) {
  // No report: nothing is sent.
  Status sent = send_crash_report(*db_, server_.settings());
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Nenhum crash report encontrado");

  // A damaged report is refused but, unlike check_crash_report, kept.
  home_.write_report(std::string(kReportWithoutVersion) + R"({"x":1})");
  sent = send_crash_report(*db_, server_.settings());
  ASSERT_FALSE(sent.ok());
  // rfind with position 0 matches only at the start, so this is a prefix test; the parser's own
  // wording after it is left open.
  EXPECT_EQ(sent.error().rfind("Erro ao deserializar crash report: ", 0), 0u) << sent.error();
  EXPECT_TRUE(std::filesystem::exists(home_.report_file()));
  EXPECT_TRUE(server_.requests().empty());

  home_.write_report(kReportWithoutVersion);
  server_.status = 500;
  sent = send_crash_report(*db_, server_.settings());
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Webhook retornou status 500 Internal Server Error");
  EXPECT_TRUE(std::filesystem::exists(home_.report_file()));

  // Nothing is expected to listen on port 1, so the connection itself fails. That takes a
  // different error path from a server that answers with 500.
  sent = send_crash_report(*db_, WebhookSettings{"http://127.0.0.1:1", std::nullopt});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().rfind("Falha ao enviar crash report: ", 0), 0u) << sent.error();
  EXPECT_TRUE(std::filesystem::exists(home_.report_file()));
}

// A link to a report elsewhere and a report past the bound are never posted.
TEST_F(SendCrashReport, ALinkOrAnOversizedReportIsNotSent) {
  const std::filesystem::path elsewhere = home_.root() / "alheio.json";
  tessivo::testing::write_file(elsewhere, kReportWithVersion);
  std::filesystem::create_directories(home_.data_dir());
  std::filesystem::create_symlink(elsewhere, home_.report_file());
  ::testing::internal::CaptureStderr();
  // The caller gets the same error as for a missing report; the actual reason appears only on
  // stderr.
  Status sent = send_crash_report(*db_, server_.settings());
  std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Nenhum crash report encontrado");
  EXPECT_NE(logged.find("link simbólico"), std::string::npos) << logged;

  std::string big = kReportWithoutVersion;
  // The first "d" in quotes is the value of error_details, and + 1 steps inside its opening quote.
  // The JSON stays valid, so size alone can be the reason for the refusal.
  big.insert(big.find("\"d\"") + 1, std::string(kMaxCrashReportBytes, 'd'));
  home_.write_report(big);
  ::testing::internal::CaptureStderr();
  sent = send_crash_report(*db_, server_.settings());
  logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Nenhum crash report encontrado");
  EXPECT_NE(logged.find("acima do máximo"), std::string::npos) << logged;
  EXPECT_TRUE(server_.requests().empty());
  // The linked file must keep its content through both rounds, including the second write to the
  // report's path.
  EXPECT_EQ(tessivo::testing::read_file(elsewhere), kReportWithVersion);
}

TEST_F(SendCrashReport, DiscardedWhileInFlightIsAnErrorAfterDelivery) {
  home_.write_report(kReportWithoutVersion);
  // The server callback removes the file while the request is being handled, before the sender
  // gets to delete it. The report has been delivered by then, as the single request shows, yet the
  // failed removal is still returned as an error.
  server_.on_request = [this] { std::filesystem::remove(home_.report_file()); };
  const Status sent = send_crash_report(*db_, server_.settings());
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Erro ao remover crash report: No such file or directory (os error 2)");
  EXPECT_EQ(server_.requests().size(), 1u);
}

using SendCrashReportFresh = tessivo::testing::WebhookTest;

// This fixture adds no installation_id row, so sending has to create one. The body must begin with
// the very id that was stored, or later reports would appear to come from another installation.
TEST_F(SendCrashReportFresh, CreatesAndStoresTheInstallationId) {
  home_.write_report(kReportWithoutVersion);
  ASSERT_TRUE(send_crash_report(*db_, server_.settings()).ok());
  const auto stored = column("SELECT value FROM settings WHERE key = 'installation_id'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(server_.requests().at(0).body.find(R"({"installation_id":")" + stored[0] + "\""), 0u);
}
