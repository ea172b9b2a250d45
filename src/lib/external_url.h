#pragma once
// What the program hands to the system's handlers (the browser, the mail program, the dialler): only
// addresses whose form leaves nothing for a handler to misread.
#include <string_view>

#include "support/result.h"

namespace tessivo {

// Accepts well-formed http and https addresses with a host (not empty, not starting with "-"), mailto
// addresses whose header fields are only to, cc, bcc, subject, body and in-reply-to (no attachment of any
// kind), and tel numbers. Printable ASCII only. Error: "URL não permitida: {}" with the address (controls
// and other bytes shown as %XX) and the reason.
Status check_external_url(std::string_view url);

}  // namespace tessivo
