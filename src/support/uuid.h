#pragma once
#include <string>

namespace tessivo {

// A random UUID version 4, 36 characters, lower-case and hyphenated.
std::string new_uuid_v4();

}  // namespace tessivo
