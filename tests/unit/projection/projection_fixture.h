/*
 * Gives the projection tests a projection bound to a fake shell, a callback that collects
 * persisted monitors, and accessors that set or read one shared state under its mutex. The free
 * helpers supply the console lines and the payloads that tests compare with. The accessors lock
 * for themselves, so a test must not call one while it holds the same mutex.
 */
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/projection/project.h"
#include "lib/projection/states.h"
#include "unit/projection/fake_shell.h"

namespace tessivo::testing {

// A fake shell and fresh states per test. Threads from a finished test keep their own copies; clearing what
// they wait for makes them end without a word.
class ProjectionTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeShell> app = std::make_shared<FakeShell>();
  projection::Projection p = projection::make_projection(app);
  std::vector<std::string> persisted;
  std::mutex persisted_mutex;

  projection::PersistMonitor persist() {
    // Captures the fixture by pointer, so the callback must not run after the fixture is gone.
    return [this](const std::string& m) {
      std::lock_guard lock(persisted_mutex);
      persisted.push_back(m);
    };
  }

  void TearDown() override {
    app->forget_listeners();
    {
      // The block frees this mutex before the ready one is taken, so TearDown does not hold both
      // together.
      std::lock_guard lock(p.states->pending_show.mutex);
      p.states->pending_show.token.reset();
    }
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.pending_payload.reset();
  }

  void set_ready(bool ready) {
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.is_ready = ready;
  }
  bool is_ready() {
    std::lock_guard lock(p.states->ready.mutex);
    return p.states->ready.is_ready;
  }
  // Returns a copy, which the caller can inspect after the lock is released.
  std::optional<projection::SlidePayload> pending_payload() {
    std::lock_guard lock(p.states->ready.mutex);
    return p.states->ready.pending_payload;
  }
  std::optional<uint64_t> pending_show() {
    std::lock_guard lock(p.states->pending_show.mutex);
    return p.states->pending_show.token;
  }
  std::string current_monitor() {
    std::lock_guard lock(p.states->current_monitor.mutex);
    return p.states->current_monitor.name;
  }
  void set_current_monitor(const std::string& m) {
    std::lock_guard lock(p.states->current_monitor.mutex);
    p.states->current_monitor.name = m;
  }
  std::optional<projection::SlidePayload> current_slide() {
    std::lock_guard lock(p.states->current_slide.mutex);
    return p.states->current_slide.slide;
  }
  // Stays 0 until a token is handed out.
  uint64_t last_token() {
    std::lock_guard lock(p.states->next_token.mutex);
    return p.states->next_token.last;
  }
  static bool window_visible(FakeShellWindow& w) {
    std::lock_guard lock(w.mutex_);
    return w.visible;
  }
};

// Standard output of `body`, one entry per line.
template <class F>
std::vector<std::string> stdout_lines(F body) {
  ::testing::internal::CaptureStdout();
  body();
  std::istringstream in(::testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  // A final newline adds no empty entry: two lines that both end in a newline give two entries.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Equal arguments give equal payloads and no token is set, so tests can compare a stored slide
// with a new one.
inline projection::SlidePayload slide(const std::string& item_type = "song", const std::string& content = "Letra") {
  projection::SlidePayload s;
  s.title = "Hino";
  s.content = content;
  s.item_type = item_type;
  return s;
}

}  // namespace tessivo::testing
