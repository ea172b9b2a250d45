/*
 * Sends feedback and connectivity probes to local HTTP servers and checks both what arrives and
 * what the caller is told. The webhook fixture supplies a database, which holds the installation
 * id, and a server that records requests and answers with a status the test sets. Other servers
 * cover silence and redirects. The tests with a silent server wait for real time-outs, so they are
 * slow by nature.
 */
#include <regex>

#include <gtest/gtest.h>

#include "db/settings.h"
#include "feedback/feedback.h"
#include "unit/net/local_server.h"
#include "unit/telemetry/webhook_fixture.h"

using namespace tessivo;
using tessivo::testing::SilentServer;
using tessivo::testing::WebhookTest;

using SendFeedback = WebhookTest;

TEST_F(SendFeedback, PostsTheBodyUnchangedAndCreatesTheInstallationIdOnce) {
  ASSERT_TRUE(send_feedback(*db_, server_.settings(), "", "  ").ok());  // blank texts are the dialog's concern
  ASSERT_TRUE(send_feedback(*db_, server_.settings(), "Ana \"Pastora\"", "Projetor\\falhou\n").ok());

  // One row after two sends means that the second send reused the id made by the first.
  const auto stored = column("SELECT value FROM settings WHERE key = 'installation_id'");
  ASSERT_EQ(stored.size(), 1u);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/webhook/feedback");
  EXPECT_EQ(requests[1].content_type, "application/json");
  // The pattern covers the whole body, so an extra, absent or reordered key fails the match. The
  // time must be in UTC, with a fraction of 3, 6 or 9 digits or none.
  const std::regex first("\\{\"installation_id\":\"" + stored[0] +
                         "\",\"app_version\":\"0\\.3\\.2\",\"build_timestamp\":null,\"name\":\"\",\"message\":\"  \","
                         "\"created_at\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00\"\\}");
  EXPECT_TRUE(std::regex_match(requests[0].body, first)) << requests[0].body;
  // In this raw string the backslashes are literal: the body must hold the JSON escapes for the
  // quotes, the backslash and the newline.
  const std::string escaped = R"("name":"Ana \"Pastora\"","message":"Projetor\\falhou\n",)";
  EXPECT_NE(requests[1].body.find(escaped), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[1].body.find(stored[0]), std::string::npos);
}

TEST_F(SendFeedback, StatusOutsideTwoHundredsIsAnError) {
  struct Case {
    int status;
    const char* error;  // null: accepted
  } cases[] = {{201, nullptr}, {204, nullptr}, {404, "Webhook retornou status 404 Not Found"},
               {500, "Webhook retornou status 500 Internal Server Error"},
               {599, "Webhook retornou status 599 <unknown status code>"}};
  for (const auto& c : cases) {
    server_.status = c.status;
    const Status sent = send_feedback(*db_, server_.settings(), "n", "m");
    if (c.error == nullptr) {
      EXPECT_TRUE(sent.ok()) << c.status << ": " << sent.error();
    } else {
      ASSERT_FALSE(sent.ok()) << c.status;
      EXPECT_EQ(sent.error(), c.error);
    }
  }
}

TEST_F(SendFeedback, NoAnswerWithinTenSecondsIsATransportFailure) {
  SilentServer silent;
  const Status sent = send_feedback(*db_, WebhookSettings{silent.base_url(), std::nullopt}, "n", "m");
  ASSERT_FALSE(sent.ok());
  // Searching backwards from position 0 can match at the start alone, so this tests the prefix;
  // the rest of the message comes from the transport.
  EXPECT_EQ(sent.error().rfind("Falha ao enviar feedback: ", 0), 0u) << sent.error();
  EXPECT_NE(sent.error().find("timed out"), std::string::npos) << sent.error();
}

TEST_F(SendFeedback, FollowsNoRedirectToAnotherOrigin) {
  // A 307 keeps the method and the body: followed to another port, the message would go to another server.
  std::string location;
  tessivo::testing::LocalServer moved([&](httplib::Server& s) {
    // The handler holds location by reference, so the target can be set after the server has
    // started and changed between the two sends.
    s.Post("/webhook/feedback", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(location, 307); });
    // An empty body gets 400, so a successful send proves that the body survived the redirect.
    s.Post("/landing", [](const httplib::Request& req, httplib::Response& res) { res.status = req.body.empty() ? 400 : 204; });
  });
  const WebhookSettings settings{moved.base(), std::nullopt};

  location = server_.base_url() + "/webhook/feedback";
  const Status sent = send_feedback(*db_, settings, "n", "m");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "Falha ao enviar feedback: redirecionamento para outro servidor recusado: " + location);
  EXPECT_TRUE(server_.requests().empty());

  location = "/landing";  // on its own origin the redirect is followed, body and all
  const Status landed = send_feedback(*db_, settings, "n", "m");
  EXPECT_TRUE(landed.ok()) << landed.error();
  // The refused send made one request and the followed one made two, the post and its landing.
  EXPECT_EQ(moved.seen().size(), 3u);
}

TEST(CheckConnectivity, AnyAnswerIsTrueNoAnswerIsFalse) {
  tessivo::testing::RecordingServer server;
  // Even 404 and 500 count as connected, because the probe asks whether a server answers, not what
  // it says.
  for (int status : {204, 404, 500}) {
    server.status = status;
    EXPECT_TRUE(check_connectivity(server.base_url() + "/generate_204")) << status;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].path, "/generate_204");

  SilentServer silent;
  EXPECT_FALSE(check_connectivity(silent.base_url() + "/generate_204"));  // after the 5 s time-out
  EXPECT_FALSE(check_connectivity("http://127.0.0.1:1/generate_204"));     // nothing listening
}
