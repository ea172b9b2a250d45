#pragma once
// The program's version, as the build hands it over.

namespace tessivo {

inline constexpr const char* kAppVersion = TESSIVO_VERSION;

}  // namespace tessivo
