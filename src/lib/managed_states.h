#pragma once
// The shell's registry of managed states: one shared value per type for the life of the application,
// handed to commands and listeners. Registered by start-up and the setup step.
#include <any>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tessivo {

class ManagedStates {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    {
      std::lock_guard lock(mutex_);
      states_.emplace(std::type_index(typeid(T)), std::move(value));  // the first registration stays
    }
    changed_.notify_all();
  }
  // A state not registered yet: null, or while the setup step still runs (it runs beside the event loop),
  // wait until the step registers it or ends.
  template <class T>
  std::shared_ptr<T> get() const {
    std::unique_lock lock(mutex_);
    for (;;) {
      auto it = states_.find(std::type_index(typeid(T)));
      if (it != states_.end()) return std::any_cast<std::shared_ptr<T>>(it->second);
      if (!setup_running_) return nullptr;
      changed_.wait(lock);
    }
  }
  void setup_started() {
    std::lock_guard lock(mutex_);
    setup_running_ = true;
  }
  void setup_ended() {
    {
      std::lock_guard lock(mutex_);
      setup_running_ = false;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::unordered_map<std::type_index, std::any> states_;
  bool setup_running_ = false;
};

}  // namespace tessivo
