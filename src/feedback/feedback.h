#pragma once
// The support dialog's channel to the maker, and the probe that says whether the internet is reachable.
#include <chrono>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "support/result.h"
#include "telemetry/webhook.h"

namespace tessivo {

inline constexpr std::chrono::seconds kConnectivityTimeout{5};

// Command `send_feedback` (asynchronous): name and message go out exactly as given; nothing is kept.
Status send_feedback(DbState& db, const WebhookSettings& settings, std::string name, std::string message);

// Command `check_connectivity` (asynchronous): a HEAD request to `probe_url`; any answer, whatever its
// status, is true; no answer within the time-out is false. Never an error.
bool check_connectivity(const std::string& probe_url, std::chrono::milliseconds timeout = kConnectivityTimeout);

}  // namespace tessivo
