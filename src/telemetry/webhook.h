#pragma once
// What the three webhooks (telemetry, feedback, crash report) share: the host, the envelope that opens
// every body, one kept HTTP client per sending module, and the request itself.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "net/http.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo {

struct WebhookSettings {
  std::string base_url;                     // scheme and host, no trailing slash
  std::optional<uint64_t> build_timestamp;  // Unix seconds of the build; none when the build gives none
};

// The product's settings: the webhooks host of this build.
WebhookSettings webhook_settings();

inline constexpr const char* kTelemetryPath = "/webhook/telemetry";
inline constexpr const char* kFeedbackPath = "/webhook/feedback";
inline constexpr const char* kCrashReportPath = "/webhook/crash-report";
inline constexpr std::chrono::seconds kWebhookTimeout{10};

// The first keys of every body: installation_id, app_version, build_timestamp (null when none).
Json webhook_envelope(const std::string& installation_id, const std::string& app_version,
                      std::optional<uint64_t> build_timestamp);

// One client per module, made on first use and kept for the life of the process.
net::Client& telemetry_client();
net::Client& feedback_client();  // also the connectivity probe's
net::Client& crash_report_client();

// The installation id, read (or created) under the database lock, released before any request.
Result<std::string> webhook_installation_id(DbState& db);

// POSTs the compact JSON of `body` to base_url + path, following redirects only on that origin. Answers the response's status as soon as it is
// known (the body is not read), or the client's description of why none arrived.
Result<int> post_webhook(net::Client& client, const WebhookSettings& settings, std::string_view path,
                         const Json& body, std::chrono::milliseconds timeout = kWebhookTimeout);

bool is_success_status(int status);
// "Webhook retornou status 500 Internal Server Error".
std::string webhook_status_error(int status);

}  // namespace tessivo
