#pragma once
// With TESSIVO_TRACE_DRAW set, the benches read "[trace] <what> <wall clock ms>" lines on stderr: the pages'
// clock, so a bench can put the shell's and the lanes' steps among the pages' own stamps.
#include <string_view>

namespace tessivo {

bool trace_on();
void trace_line(std::string_view what);

}  // namespace tessivo
