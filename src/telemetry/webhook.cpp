#include "telemetry/webhook.h"

#include <fmt/format.h>

#include "db/settings.h"
#include "support/build_settings.h"

namespace tessivo {

WebhookSettings webhook_settings() {
  const BuildSettings& build = build_settings();
  std::optional<uint64_t> built;
  if (build.build_timestamp > 0) built = build.build_timestamp;
  return WebhookSettings{std::string(build.webhooks_base), built};
}

Json webhook_envelope(const std::string& installation_id, const std::string& app_version,
                      std::optional<uint64_t> build_timestamp) {
  Json body = Json::object();
  body["installation_id"] = installation_id;
  body["app_version"] = app_version;
  body["build_timestamp"] = or_null(build_timestamp);
  return body;
}

// Never destroyed: a request may still be in flight on a worker thread while the process exits.
net::Client& telemetry_client() {
  static net::Client* client = new net::Client();
  return *client;
}
net::Client& feedback_client() {
  static net::Client* client = new net::Client();
  return *client;
}
net::Client& crash_report_client() {
  static net::Client* client = new net::Client();
  return *client;
}

Result<std::string> webhook_installation_id(DbState& db) {
  std::lock_guard lock(db.mutex);
  return get_or_create_installation_id(db.connection.get());
}

Result<int> post_webhook(net::Client& client, const WebhookSettings& settings, std::string_view path,
                         const Json& body, std::chrono::milliseconds timeout) {
  net::Request request;
  request.method = net::Method::Post;
  request.url = settings.base_url + std::string(path);
  request.body = to_json_text(body);
  request.content_type = "application/json";
  request.timeout = timeout;
  // A 307 keeps the method and the body: a redirect may not carry the installation's data to another host.
  request.redirects = net::Redirects::SameOrigin;
  // The status is all a sender needs: stop at the head instead of waiting for a body.
  net::StreamHandlers handlers;
  handlers.on_head = [](const net::Response&) { return false; };
  auto response = client.stream(request, handlers);
  if (!response) return std::move(response).take_error();
  return response->status;
}

bool is_success_status(int status) { return status >= 200 && status <= 299; }

std::string webhook_status_error(int status) {
  return fmt::format("Webhook retornou status {}", net::status_with_phrase(status));
}

}  // namespace tessivo
