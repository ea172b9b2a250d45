#pragma once
// The program's entry: start-up, and the callback through which a second start raises this instance.
#include <string>
#include <vector>

#include "platform/app.h"

namespace tessivo {

// Never returns: the process ends when the event loop ends.
[[noreturn]] void run();

void focus_main_window(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace tessivo
