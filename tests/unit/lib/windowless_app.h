#pragma once
// An application shell without windows, for commands that only need the handle.
#include "shell/app.h"

namespace tessivo::testing {

class WindowlessApp : public shell::App {
 public:
  std::shared_ptr<shell::Window> get_window(const std::string&) override { return nullptr; }
  void emit(const std::string&, const Json&) override {}
  uint64_t listen(const std::string&, shell::Listener) override { return 0; }
  std::vector<shell::Monitor> available_monitors() override { return {}; }
  std::optional<shell::Monitor> primary_monitor() override { return std::nullopt; }
};

}  // namespace tessivo::testing
