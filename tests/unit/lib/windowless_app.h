#pragma once
// An application shell without windows, for commands that only need the handle, and a window that is
// shown and does whatever it is asked.
#include <string>

#include "platform/app.h"

namespace tessivo::testing {

class ShownWindow : public shell::Window {
 public:
  explicit ShownWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Result<bool> is_visible() override { return true; }
  Status show() override { return ok_status(); }
  Status hide() override { return ok_status(); }
  Status veil() override { return ok_status(); }
  Status set_fullscreen(bool) override { return ok_status(); }
  Status set_always_on_top(bool) override { return ok_status(); }
  Status set_focus() override { return ok_status(); }
  Status raise() override { return ok_status(); }
  void destroy() override {}

 private:
  std::string label_;
};

class WindowlessApp : public shell::App {
 public:
  std::shared_ptr<shell::Window> get_window(const std::string&) override { return nullptr; }
  void emit(const std::string&, const Json&) override {}
  uint64_t listen(const std::string&, shell::Listener) override { return 0; }
  std::vector<shell::Monitor> available_monitors() override { return {}; }
  std::optional<shell::Monitor> primary_monitor() override { return std::nullopt; }
};

}  // namespace tessivo::testing
