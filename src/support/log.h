#pragma once
// Plain log lines on standard output and standard error, each written whole.
#include <string_view>

namespace tessivo {

void log_out(std::string_view line);
void log_err(std::string_view line);

}  // namespace tessivo
