#pragma once
// The names of the platform this program was built for, in the usual short forms ("linux", "x86_64").
#include <string>

namespace tessivo {

const char* os_name();
const char* arch_name();

// Command `get_platform`: "<os>-<arch>", e.g. "linux-x86_64". The console picks its update road by it.
std::string get_platform();

// The operating-system text of a crash report: "<os> <arch>".
std::string os_info_text();

}  // namespace tessivo
