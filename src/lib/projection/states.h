#pragma once
// What the projection remembers between one command or event and the next. Each state is its own lock;
// nothing is saved, everything starts empty.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/projection/payload.h"
#include "platform/app.h"

namespace tessivo::projection {

// The last payload given to the projection (never with a token).
struct CurrentSlideState {
  std::mutex mutex;
  std::optional<SlidePayload> slide;
};

// The monitor the native side last placed the projection on; empty when none is recorded.
struct CurrentMonitorState {
  std::mutex mutex;
  std::string name;
};

// A slide waiting until the projection view says it listens.
struct ProjectionReadyState {
  std::mutex mutex;
  std::optional<SlidePayload> pending_payload;
  bool is_ready = false;
};

// The last show token handed out; the first one is 1.
struct NextTokenState {
  std::mutex mutex;
  uint64_t last = 0;
};

// The show that waits for the view's paint acknowledgement.
struct PendingShowState {
  std::mutex mutex;
  std::optional<uint64_t> token;
};

struct ProjectionStates {
  CurrentSlideState current_slide;
  CurrentMonitorState current_monitor;
  ProjectionReadyState ready;
  NextTokenState next_token;
  PendingShowState pending_show;
};

// Runs a step after every step handed over before it: the projection lane, so that the window does what the
// console asked in the order it asked, whoever (a command, a fallback, a listener) takes the step.
using InOrder = std::function<void(std::function<void()>)>;

// The application handle of the projection: the shell, the states and the lane. Cheap to copy; the fallback
// threads and the listeners each keep a copy, so both outlive whoever started them.
struct Projection {
  std::shared_ptr<shell::App> app;
  std::shared_ptr<ProjectionStates> states;
  InOrder in_order;  // empty: each step runs at once on the caller's thread (the caller keeps the order)
};

inline void run_in_order(const Projection& p, std::function<void()> step) {
  if (p.in_order)
    p.in_order(std::move(step));
  else
    step();
}

inline Projection make_projection(std::shared_ptr<shell::App> app, InOrder in_order = {}) {
  return Projection{std::move(app), std::make_shared<ProjectionStates>(), std::move(in_order)};
}

// For the shell's own application, which lives until the process ends: the handle does not own it.
inline Projection projection_for(shell::App& app, std::shared_ptr<ProjectionStates> states, InOrder in_order = {}) {
  return Projection{std::shared_ptr<shell::App>(&app, [](shell::App*) {}), std::move(states), std::move(in_order)};
}

inline constexpr const char* kProjectionLabel = "projection";

}  // namespace tessivo::projection
