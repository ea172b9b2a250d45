#pragma once
#include "db/connection.h"
#include "support/result.h"
#include "telemetry/webhook.h"

namespace tessivo {

// Command `send_crash_report` (asynchronous): posts the saved report to the crash-report webhook and
// deletes the file once the webhook accepted it. A failed send keeps the file.
Status send_crash_report(DbState& db, const WebhookSettings& settings);

}  // namespace tessivo
