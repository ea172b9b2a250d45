// What the operator reads when the network fails: the step's Portuguese text first, then what went wrong
// in Portuguese, and only then the library's technical detail.
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "api/songs_api.h"
#include "audio_cache/audio_cache.h"
#include "crash_report/send_crash_report.h"
#include "feedback/feedback.h"
#include "unit/net/local_server.h"
#include "unit/telemetry/webhook_fixture.h"
#include "updater/download.h"
#include "updater/plugin.h"

using namespace tessivo;

namespace {

// The string is built while the server still runs, then the destructor stops it and joins its
// thread before the caller gets the address. The port was really bound a moment ago, so the
// address is well formed and a connection fails for want of a listener, unless another process
// takes the port in between.
std::string closed_port_base() {
  tessivo::testing::LocalServer gone([](httplib::Server&) {});
  return gone.base();  // nothing listens there once it is gone
}

using NetworkTexts = tessivo::testing::WebhookTest;

}  // namespace

TEST_F(NetworkTexts, EveryFeatureSaysInPortugueseThatTheServerCouldNotBeReached) {
  const std::string dead = closed_port_base();
  home_.write_report(R"({"report_id":"r","error_message":"m","error_details":"d","action_log":[],)"
                     R"("os_info":"linux x86_64","timestamp":"2026-12-14T17:02:03+00:00"})");
  updater::UpdaterSettings update;
  // The download case asks for dead + "/app" and dead + "/app.sig", both of which start with this
  // prefix; keep the three in step.
  update.releases_prefix = dead + "/";
  update.endpoints = {dead + "/latest.json"};
  update.exe_path = home_.root() / "tessivo";
  const WebhookSettings hooks{dead, std::nullopt};

  // Each call sits in a lambda, so nothing is sent until the loop below runs it. The lambdas
  // capture by reference: dead, update and hooks must outlive the loop.
  struct Case {
    const char* feature;
    std::function<std::string()> error;
    const char* step;  // the Part's text before the reason
  } cases[] = {
      {"catalogue sync", [&] { return api::fetch_song_catalogue({dead, "k"}).error(); }, "Erro ao conectar com API: "},
      {"setlist import", [&] { return api::fetch_setlist({dead, "k"}, "culto").error(); }, "Erro ao conectar com API: "},
      {"audio", [&] { return download_audio(dead + "/hino.mp3").error(); }, "Erro ao baixar áudio: "},
      {"feedback", [&] { return send_feedback(*db_, hooks, "Ana", "oi").error(); }, "Falha ao enviar feedback: "},
      {"crash report", [&] { return send_crash_report(*db_, hooks).error(); }, "Falha ao enviar crash report: "},
      {"update check", [&] { return updater::check(update).error(); }, "Erro ao verificar atualizacao: "},
      {"update download",
       [&] { return updater::download_and_replace_exe(update, dead + "/app", dead + "/app.sig", nullptr).error(); },
       "Erro ao iniciar download: "},
  };
  for (const Case& c : cases) {
    const std::string text = c.error();
    // Only the text up to the opening parenthesis is fixed, since the detail inside comes from the
    // library. For audio the message must start "Erro ao baixar áudio: não foi possível conectar
    // ao servidor (".
    EXPECT_TRUE(text.starts_with(std::string(c.step) + "não foi possível conectar ao servidor (")) << c.feature << ": " << text;
    EXPECT_TRUE(text.ends_with(")")) << c.feature << ": " << text;  // the technical detail last
  }
}

TEST(NetworkReasons, OfTheClientItself) {
  net::Client client;
  struct Case {
    const char* url;
    // Compared whole, with no step text in front: a refused scheme is named in parentheses, while
    // an address that can't be parsed is repeated after the colon.
    const char* error;
  } cases[] = {
      {"file:///etc/passwd", "endereço não permitido: só http e https (file)"},
      {"não é endereço", "endereço inválido: não é endereço"},
  };
  for (const Case& c : cases) {
    net::Request request;
    request.url = c.url;
    auto response = client.send(request);
    ASSERT_FALSE(response.ok()) << c.url;
    EXPECT_EQ(response.error(), c.error);
  }
  // A server that never answers: the time-out, in Portuguese first.
  tessivo::testing::SilentServer silent;
  net::Request waiting;
  waiting.url = silent.base_url() + "/";
  // Keeps the wait short, as no reply will ever end it.
  waiting.timeout = std::chrono::milliseconds(300);
  auto timed_out = client.send(waiting);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_TRUE(timed_out.error().starts_with("o servidor demorou demais para responder (")) << timed_out.error();
}
