#pragma once
// The program's built-in capability: which plugin commands the program's three windows may call, and the files
// and addresses they may reach (the dispatcher's check, lib/access.h).
#include "lib/access.h"

namespace tessivo {

// The data folder's whole tree, and the web engine's profile inside it, which no page may read.
inline constexpr const char* kDataFolderTree = "$LOCALDATA/tessivo/**";
inline constexpr const char* kWebEngineTree = "$LOCALDATA/tessivo/webkit/**";

const Capability& builtin_capability();

}  // namespace tessivo
