#pragma once
// How the program starts its threads: with an alternate signal stack of their own, so that a stack overflow
// on one still writes the crash report, and inside a catch, so that no exception leaves one (it is logged
// under the area's prefix and the thread ends; the process goes on). The one thread that needs a bigger
// stack than std::thread gives (start-up's configuration) is started by pthread_create and calls
// install_thread_signal_stack itself.
#include <functional>
#include <string>
#include <thread>

namespace tessivo {

// Throws std::system_error when no thread can be started, as std::thread does.
std::thread start_thread(std::string area, std::function<void()> body);

// Gives the calling thread an alternate signal stack of its own (freed when the thread ends), so that a stack
// overflow on it is reported too: the stack the crash report installs with its handlers serves only the
// installing thread. start_thread calls it first; a thread started any other way calls it itself.
void install_thread_signal_stack() noexcept;

}  // namespace tessivo
