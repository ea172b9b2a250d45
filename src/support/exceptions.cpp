#include "support/exceptions.h"

#include <cstdlib>

namespace tessivo {

std::string exception_message(std::exception_ptr error) {
  if (!error) return "Unknown panic";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? text : "Unknown panic";
  } catch (...) {
  }
  return "Unknown panic";
}

void fatal_error(const std::string& message, std::source_location where) {
  // Throwing out of a noexcept frame calls the terminate handler with this exception still current.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
  [&]() noexcept { throw FatalError(message, where); }();
#pragma GCC diagnostic pop
  std::abort();
}

}  // namespace tessivo
