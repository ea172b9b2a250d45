/*
 * Predefined compiler macros pick the names at build time, so an x86_64 Linux build gives
 * "linux-x86_64" from get_platform and "linux x86_64" from os_info_text, and an unlisted target
 * gives "unknown".
 */
#include "crash_report/platform.h"

namespace tessivo {

const char* os_name() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

const char* arch_name() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

std::string get_platform() { return std::string(os_name()) + "-" + arch_name(); }

std::string os_info_text() { return std::string(os_name()) + " " + arch_name(); }

}  // namespace tessivo
