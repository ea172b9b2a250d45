#pragma once
// Every thread the program starts begins here: with an alternate signal stack of its own, so that a stack
// overflow on it still writes the crash report, and inside a catch, so that no exception leaves it (it is
// logged under the area's prefix and the thread ends; the process goes on).
#include <functional>
#include <string>
#include <thread>

namespace tessivo {

// Throws std::system_error when no thread can be started, as std::thread does.
std::thread start_thread(std::string area, std::function<void()> body);

}  // namespace tessivo
