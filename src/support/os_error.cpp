#include "support/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tessivo {

std::string os_error_text(int code) {
  // strerrordesc_np is the untranslated message: strerror follows LC_MESSAGES once GTK sets the locale.
  const char* message = strerrordesc_np(code);
  if (message == nullptr) return fmt::format("Unknown error {} (os error {})", code, code);
  return fmt::format("{} (os error {})", message, code);
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace tessivo
