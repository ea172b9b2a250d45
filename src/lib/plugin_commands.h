#pragma once
// The pages' plugin commands ("plugin:window|…", "plugin:fs|read_file", …): rows of the command table like
// every other command. Which windows may call them is the built-in capability's (the dispatcher checks it).
#include <span>

#include "lib/dispatcher.h"

namespace tessivo {

std::span<const CommandEntry> plugin_commands();

}  // namespace tessivo
