#pragma once
// Where the program keeps its own data: the user's data folder joined with "tessivo".
#include <filesystem>

#include "support/result.h"

namespace tessivo {

// The user's data folder: $XDG_DATA_HOME when set and not empty, else the home folder's .local/share.
// Read on every call.
Result<std::filesystem::path> user_data_dir();

// The user's data folder joined with "tessivo"; never created here.
Result<std::filesystem::path> app_data_dir();

// The data folder joined with "zorvane.db".
Result<std::filesystem::path> database_path();

}  // namespace tessivo
