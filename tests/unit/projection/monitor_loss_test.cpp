// The projection's monitor unplugged while a slide is live: the projection must stop, not follow the window
// manager onto the console's monitor.
#include <gtest/gtest.h>

#include "lib/projection/control.h"
#include "lib/projection/handshake.h"
#include "unit/projection/projection_fixture.h"

using namespace tessivo;
using namespace tessivo::projection;
using namespace tessivo::testing;

namespace {

shell::Monitor output(const std::string& name, int32_t x) {
  shell::Monitor m;
  m.name = name;
  m.width = 1920;
  m.height = 1080;
  m.x = x;
  return m;
}

class MonitorLoss : public ProjectionTest {
 protected:
  std::shared_ptr<FakeShellWindow> window;

  // A song live on DUMMY1, its window full screen there, the console on DUMMY0.
  void SetUp() override {
    app->monitors = {output("DUMMY0", 0), output("DUMMY1", 1920)};
    watch_projection_monitor(p);
    window = app->add_window();
    set_ready(true);
    set_current_monitor("DUMMY1");
    project_slide_with(p, "DUMMY1", slide(), persist());
    // Shown at once, as after its paint acknowledgement.
    on_projection_painted(p, Json{{"token", last_token()}});
    app->clear_log();
  }
};

TEST_F(MonitorLoss, UnpluggedMonitorStopsTheProjectionAndTellsTheConsole) {
  // A show still waiting for its paint acknowledgement, and a slide waiting for the view.
  arm_show_after_paint(p, next_show_token(p));
  {
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.pending_payload = slide("song", "Outra");
  }
  const uint64_t waiting = last_token();

  app->monitors = {output("DUMMY0", 0)};
  app->fire_monitors_changed();

  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"fullscreen=0", "on_top=0", "hide", "destroy"}));
  const auto closed = app->events_named("projection-closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(to_json_text(closed[0]), R"({"reason":"monitor-removed","monitor":"DUMMY1"})");
  EXPECT_FALSE(current_slide());
  EXPECT_EQ(current_monitor(), "");
  EXPECT_FALSE(is_ready());
  EXPECT_FALSE(pending_payload());
  EXPECT_FALSE(pending_show());

  // Neither fallback brings anything back.
  app->clear_log();
  projection_show_fallback(p, waiting);
  projection_payload_fallback(p);
  EXPECT_TRUE(app->window_ops().empty());
  EXPECT_TRUE(app->events_named("update_projection").empty());
}

TEST_F(MonitorLoss, MonitorComingBackProjectsNothing) {
  app->monitors = {output("DUMMY0", 0)};
  app->fire_monitors_changed();
  app->clear_log();

  app->monitors = {output("DUMMY0", 0), output("DUMMY1", 1920)};
  app->fire_monitors_changed();
  EXPECT_TRUE(app->window_ops().empty());
  EXPECT_TRUE(app->events().empty());
  EXPECT_FALSE(current_slide());
}

TEST_F(MonitorLoss, OtherChangesLeaveTheProjectionAlone) {
  struct Case {
    const char* what;
    std::vector<shell::Monitor> monitors;
    std::string recorded;
  };
  const Case cases[] = {
      {"another monitor plugged in", {output("DUMMY0", 0), output("DUMMY1", 1920), output("HDMI-1", 3840)}, "DUMMY1"},
      {"the console's monitor removed", {output("DUMMY1", 1920)}, "DUMMY1"},
      {"no monitor recorded", {output("DUMMY0", 0)}, ""},
  };
  for (const Case& c : cases) {
    set_current_monitor(c.recorded);
    app->monitors = c.monitors;
    app->clear_log();
    app->fire_monitors_changed();
    EXPECT_TRUE(app->window_ops().empty()) << c.what;
    EXPECT_TRUE(app->events().empty()) << c.what;
    EXPECT_TRUE(current_slide()) << c.what;
  }
}

}  // namespace
