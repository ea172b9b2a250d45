#pragma once
// The shell's application builder, in plain C++: start-up registers the single instance, managed states, the
// setup step and the command handler, then runs the application built from the built-in configuration.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "lib/command_args.h"
#include "lib/dispatcher.h"
#include "lib/managed_states.h"
#include "platform/app.h"

namespace tessivo::shell {

// Called in the running instance when a second start hands over its command line and working folder.
using SecondStartCallback =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;
using SetupStep = std::function<Status(App& app, ManagedStates& states)>;
// Every command of the pages: true when handled (answered, or handed to a task that will answer).
using InvokeHandler = std::function<bool(App& app, ManagedStates& states, CommandRequest request, Responder respond)>;

class Builder {
 public:
  Builder& single_instance(SecondStartCallback callback);
  Builder& setup(SetupStep step);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    states_->manage(std::move(state));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  // How the shell ends the process on a fatal start-up error (the crash-report hook's way in).
  Builder& on_fatal(std::function<void(const std::string& message)> fatal);

  // Runs on the GTK thread once the event loop has ended, before the process ends.
  Builder& before_exit(std::function<void()> last);

  // Builds the application and runs the event loop; the process ends when the last window has closed.
  [[noreturn]] void run(AppConfig config);

 private:
  bool single_instance_ = false;
  SecondStartCallback second_start_;
  SetupStep setup_;
  InvokeHandler invoke_;
  std::function<void(const std::string&)> fatal_;
  std::function<void()> before_exit_;
  std::shared_ptr<ManagedStates> states_ = std::make_shared<ManagedStates>();
};

}  // namespace tessivo::shell
