#pragma once
// A small stand-in for the shell: windows that record what was asked of them, events that are kept.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"

namespace tessivo::testing {

struct FakeShellLog {
  std::mutex mutex;
  std::vector<std::string> window_ops;  // "show", "fullscreen=1", "destroy", ...
  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::string> event_targets;  // beside each event: the window it was sent to, "*" for all
};

class FakeShellWindow : public shell::Window {
 public:
  FakeShellWindow(std::string label, std::shared_ptr<FakeShellLog> log) : label_(std::move(label)), log_(std::move(log)) {}

  const std::string& label() const override { return label_; }
  Result<bool> is_visible() override {
    std::lock_guard lock(mutex_);
    if (fail_visible) return err("visibility query failed");
    return visible;
  }
  Status show() override { return op("show", [&] { visible = true; }); }
  Status hide() override { return op("hide", [&] { visible = false; }); }
  Status veil() override { return op("veil", [&] { visible = false; }); }
  Status set_fullscreen(bool on) override { return op(on ? "fullscreen=1" : "fullscreen=0", [&] { fullscreen = on; }); }
  Status set_always_on_top(bool on) override { return op(on ? "on_top=1" : "on_top=0", [&] { on_top = on; }); }
  Status set_focus() override { return op("focus", [] {}); }
  Status raise() override { return op("raise", [] {}); }
  void destroy() override { (void)op("destroy", [&] { destroyed = true; }); }

  // Read and set under the window's own lock from tests; plain fields keep the tests short.
  bool visible = false;
  bool fullscreen = false;
  bool on_top = false;
  bool destroyed = false;
  bool fail_visible = false;
  std::string failing_op;  // the op with this name answers an error
  std::mutex mutex_;

 private:
  template <class F>
  Status op(const std::string& name, F apply) {
    {
      std::lock_guard lock(log_->mutex);
      log_->window_ops.push_back(name);
    }
    std::lock_guard lock(mutex_);
    if (!failing_op.empty() && name.starts_with(failing_op)) return err(name + " falhou");
    apply();
    return ok_status();
  }

  std::string label_;
  std::shared_ptr<FakeShellLog> log_;
};

class FakeShell : public shell::App {
 public:
  std::shared_ptr<FakeShellLog> log = std::make_shared<FakeShellLog>();

  std::shared_ptr<FakeShellWindow> add_window(const std::string& label = "projection") {
    auto w = std::make_shared<FakeShellWindow>(label, log);
    std::lock_guard lock(mutex_);
    windows_[label] = w;
    return w;
  }
  void remove_window(const std::string& label = "projection") {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }

  std::shared_ptr<shell::Window> get_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->destroyed) return nullptr;
    return it->second;
  }
  // A window's own events reach only its page: the log keeps them, no native listener hears them.
  void emit_to(const std::string& target, const std::string& event, const Json& payload,
               const std::string&) override {
    std::lock_guard lock(log->mutex);
    log->events.emplace_back(event, payload);
    log->event_targets.push_back(target);
  }
  void emit(const std::string& event, const Json& payload) override {
    {
      std::lock_guard lock(log->mutex);
      log->events.emplace_back(event, payload);
      log->event_targets.push_back("*");
    }
    std::vector<shell::Listener> targets;
    {
      std::lock_guard lock(mutex_);
      for (auto& [e, l] : listeners_)
        if (e == event) targets.push_back(l);
    }
    for (auto& l : targets) l(payload);
  }
  // The listeners hold the projection, which holds this shell: a test drops them when done, so neither leaks.
  void forget_listeners() {
    std::vector<std::pair<std::string, shell::Listener>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(listeners_);
  }
  uint64_t listen(const std::string& event, shell::Listener listener) override {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(event, std::move(listener));
    listen_order.push_back(event);
    return listeners_.size();
  }
  std::vector<shell::Monitor> available_monitors() override { return monitors; }
  std::optional<shell::Monitor> primary_monitor() override {
    if (monitors.empty()) return std::nullopt;
    return monitors.front();
  }

  void on_monitors_changed(std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    monitor_handlers_.push_back(std::move(handler));
  }
  // What the shell does when an output is plugged in or removed.
  void fire_monitors_changed() {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers = monitor_handlers_;
    }
    for (auto& h : handlers) h();
  }

  std::vector<shell::Monitor> monitors;
  std::vector<std::string> listen_order;

  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(log->mutex);
    return log->events;
  }
  std::vector<Json> events_named(const std::string& name) {
    std::vector<Json> out;
    for (auto& [e, p] : events())
      if (e == name) out.push_back(p);
    return out;
  }
  // The windows each event of that name was sent to, in order ("*": every window).
  std::vector<std::string> targets_of(const std::string& name) {
    std::lock_guard lock(log->mutex);
    std::vector<std::string> out;
    for (size_t i = 0; i < log->events.size(); ++i)
      if (log->events[i].first == name) out.push_back(log->event_targets[i]);
    return out;
  }
  std::vector<std::string> window_ops() {
    std::lock_guard lock(log->mutex);
    return log->window_ops;
  }
  void clear_log() {
    std::lock_guard lock(log->mutex);
    log->window_ops.clear();
    log->events.clear();
    log->event_targets.clear();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeShellWindow>> windows_;
  std::vector<std::pair<std::string, shell::Listener>> listeners_;
  std::vector<std::function<void()>> monitor_handlers_;
};

// Waits for a condition the background threads bring about; false when it never came.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace tessivo::testing
