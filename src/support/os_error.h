#pragma once
// Operating-system errors in the form "message (os error N)", the same whatever the user's locale.
#include <string>
#include <system_error>

namespace tessivo {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);
// errno of the failed call that just happened.
std::string last_os_error();

}  // namespace tessivo
