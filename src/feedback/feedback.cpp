/*
 * Builds one webhook post from the installation's id and the user's text, keeping a request that
 * failed apart from an answer with a bad status; the connectivity probe goes through the same HTTP
 * client.
 */
#include "feedback/feedback.h"

#include <fmt/format.h>

#include "support/app_version.h"
#include "support/time.h"

namespace tessivo {

Status send_feedback(DbState& db, const WebhookSettings& settings, std::string name, std::string message) {
  auto installation_id = webhook_installation_id(db);
  // Without an installation id nothing is sent.
  if (!installation_id) return std::move(installation_id).take_error();

  Json body = webhook_envelope(*installation_id, kAppVersion, settings.build_timestamp);
  body["name"] = std::move(name);
  body["message"] = std::move(message);
  body["created_at"] = format_rfc3339();

  auto status = post_webhook(feedback_client(), settings, kFeedbackPath, body);
  if (!status) return err(fmt::format("Falha ao enviar feedback: {}", status.error()));
  // Here an answer did arrive, so the text is made from its status.
  if (!is_success_status(*status)) return err(webhook_status_error(*status));
  return ok_status();
}

bool check_connectivity(const std::string& probe_url, std::chrono::milliseconds timeout) {
  net::Request request;
  request.method = net::Method::Head;
  request.url = probe_url;
  request.timeout = timeout;
  return feedback_client().send(request).ok();
}

}  // namespace tessivo
