#include "lib/projection/control.h"

#include <deque>

#include <gtest/gtest.h>

#include "lib/command_rows.h"
#include "lib/dispatcher.h"
#include "lib/projection/handshake.h"
#include "lib/projection/monitors.h"
#include "unit/projection/projection_fixture.h"

using namespace tessivo;
using namespace tessivo::projection;
using namespace tessivo::testing;
using namespace std::chrono_literals;

using CloseProjection = ProjectionTest;
using ResetProjection = ProjectionTest;

TEST_F(CloseProjection, WithoutWindowClearsAndAnnouncesEveryTime) {
  {
    std::lock_guard lock(p.states->current_slide.mutex);
    p.states->current_slide.slide = slide();
  }
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> lines;
    lines = stdout_lines([&] { EXPECT_TRUE(close_projection(p)); });
    EXPECT_EQ(lines, (std::vector<std::string>{"[projection] close_projection chamado",
                                               "[projection] Projeção fechada com sucesso"}));
  }
  EXPECT_EQ(*get_current_slide(p.states->current_slide), Json(nullptr));
  auto closed = app->events_named("projection-closed");
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(to_json_text(closed[0]), R"({"reason":"hidden"})");
}

// Veiled, the window keeps its full screen on its monitor: the next start only uncovers it.
TEST_F(CloseProjection, VeilsTheWindowKeepingItFullScreenOnItsMonitor) {
  auto window = app->add_window();
  run_show_sequence(*window);
  set_current_monitor("HDMI-1");
  set_ready(true);
  app->clear_log();
  ASSERT_TRUE(close_projection(p));
  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"veil"}));
  EXPECT_FALSE(window->visible);
  EXPECT_TRUE(window->fullscreen);
  EXPECT_FALSE(window->destroyed);
  EXPECT_TRUE(is_ready());  // the hidden view stays ready
  EXPECT_EQ(current_monitor(), "HDMI-1");
}

TEST_F(CloseProjection, FailedHideAnswersItsTextAndKeepsTheSlide) {
  auto window = app->add_window();
  window->failing_op = "veil";
  {
    std::lock_guard lock(p.states->current_slide.mutex);
    p.states->current_slide.slide = slide();
  }
  Status closed = ok_status();
  auto lines = stdout_lines([&] { closed = close_projection(p); });
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "veil falhou");
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] close_projection chamado"});
  EXPECT_EQ(current_slide(), slide());
  EXPECT_TRUE(app->events_named("projection-closed").empty());
}

// Stopped and started again: the veiled window counts as hidden, so the new slide carries a new token and the
// window is uncovered only on that slide's acknowledgement; a late answer about the slide from before the stop
// uncovers nothing.
TEST_F(CloseProjection, AStartAfterAStopShowsTheNewSlideOnItsOwnAcknowledgement) {
  auto window = app->add_window();
  set_current_monitor("HDMI-1");
  set_ready(true);
  project_slide_with(p, "HDMI-1", slide("song", "antes"), persist());
  on_projection_painted(p, Json{{"token", 1}});
  ASSERT_TRUE(window_visible(*window));
  ASSERT_TRUE(close_projection(p));
  ASSERT_FALSE(window_visible(*window));
  app->clear_log();

  project_slide_with(p, "HDMI-1", slide("song", "depois"), persist());
  auto updates = app->events_named("update_projection");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["content"], "depois");
  EXPECT_EQ(updates[0]["token"], 2);
  on_projection_painted(p, Json{{"token", 1}});
  EXPECT_FALSE(window_visible(*window));
  EXPECT_TRUE(app->window_ops().empty());
  on_projection_painted(p, Json{{"token", 2}});
  EXPECT_TRUE(window_visible(*window));
  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"fullscreen=1", "on_top=1", "show", "raise"}));
}

// A show armed just before the close must not bring the window back: not through the paint
// acknowledgement, not through the 700 ms fallback, not through a slide still waiting for the view.
TEST_F(CloseProjection, WaitingShowNeverBringsTheWindowBack) {
  auto window = app->add_window();
  set_current_monitor("HDMI-1");
  project_slide_with(p, "HDMI-1", slide(), persist());  // view not ready: slide pending, show armed
  ASSERT_EQ(pending_show(), 1u);
  ASSERT_TRUE(pending_payload());
  ASSERT_TRUE(close_projection(p));
  EXPECT_FALSE(pending_show());
  EXPECT_FALSE(pending_payload());
  on_projection_ready(p, Json::object());
  on_projection_painted(p, Json{{"token", 1}});
  std::this_thread::sleep_for(kShowFallbackDelay + 200ms);
  EXPECT_FALSE(window_visible(*window));
  EXPECT_TRUE(app->events_named("update_projection").empty());
  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"veil"}));
}

// A lane the test turns by hand: steps wait, in the order handed over, until the test runs them. Shared, so
// a fallback thread that outlives its test still has somewhere to put its step.
class ManualLane {
 public:
  static InOrder of(const std::shared_ptr<ManualLane>& lane) {
    return [lane](std::function<void()> step) {
      std::lock_guard lock(lane->mutex_);
      lane->steps_.push_back(std::move(step));
    };
  }
  size_t waiting() {
    std::lock_guard lock(mutex_);
    return steps_.size();
  }
  void run_all() {
    for (;;) {
      std::function<void()> step;
      {
        std::lock_guard lock(mutex_);
        if (steps_.empty()) return;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> steps_;
};

// The window steps of a fallback or of a paint acknowledgement are steps of the lane like the commands', so
// whichever order the lane gets them in is the order they reach the window: a close that comes after a show
// hides the window again, and a show that comes after a close finds nothing to show.
TEST_F(CloseProjection, AStopWinsOverEveryShowWaitingWhateverTheOrder) {
  const std::vector<std::string> show = {"fullscreen=1", "on_top=1", "show", "raise"};
  const std::vector<std::string> close = {"veil"};
  auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    bool show_first;  // the show's step reaches the lane before the close
    bool by_ack;      // the show comes from the paint acknowledgement, else from the 700 ms fallback
    std::vector<std::string> ops;
  } cases[] = {
      {"fallback, then close", true, false, concat(show, close)},
      {"close, then fallback", false, false, close},
      {"paint ack, then close", true, true, concat(show, close)},
      {"close, then paint ack", false, true, close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lane = std::make_shared<ManualLane>();
    app->forget_listeners();
    app = std::make_shared<FakeShell>();
    p = make_projection(app, ManualLane::of(lane));
    register_projection_listeners(p);
    auto window = app->add_window();
    set_current_monitor("HDMI-1");
    set_ready(true);
    project_slide_with(p, "HDMI-1", slide(), persist());  // hidden: token 1, show armed
    // The listener hands its step over at once, the fallback's thread after its delay.
    auto send_show = [&] {
      if (c.by_ack) app->emit("projection-painted", Json{{"token", 1}});
    };
    auto handed_over = [&](size_t n) { return eventually([&] { return lane->waiting() >= n; }); };
    auto send_close = [&] { run_in_order(p, [&] { EXPECT_TRUE(close_projection(p)); }); };
    if (c.show_first) {
      send_show();
      ASSERT_TRUE(handed_over(1));
      send_close();
    } else {
      send_close();
      send_show();
      ASSERT_TRUE(handed_over(2));
    }
    app->clear_log();
    lane->run_all();
    EXPECT_EQ(app->window_ops(), c.ops);
    EXPECT_FALSE(window_visible(*window));
  }
}

TEST_F(ResetProjection, ForgetsMonitorReadinessAndWaitsThenDestroys) {
  auto window = app->add_window();
  set_current_monitor("HDMI-1");
  set_ready(true);
  {
    std::lock_guard lock(p.states->current_slide.mutex);
    p.states->current_slide.slide = slide();
  }
  EXPECT_EQ(next_show_token(p), 1u);
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token = 1;
  }
  {
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.pending_payload = slide();
  }
  auto lines = stdout_lines([&] { EXPECT_TRUE(reset_projection_window(p)); });
  EXPECT_EQ(lines, (std::vector<std::string>{"[projection] reset_projection_window chamado",
                                             "[projection] reset_projection_window concluído"}));
  EXPECT_EQ(current_monitor(), "");
  EXPECT_FALSE(is_ready());
  EXPECT_FALSE(pending_payload());
  EXPECT_FALSE(pending_show());
  EXPECT_TRUE(window->destroyed);
  EXPECT_EQ(current_slide(), slide());
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(next_show_token(p), 2u);  // tokens go on counting

  // No window: nothing to destroy, the rest as before.
  app->remove_window();
  EXPECT_TRUE(reset_projection_window(p));
  EXPECT_EQ(*get_current_slide(p.states->current_slide), Json(slide()));
}

// Through its row with no state registered: a command that asked for the database's would wait for the setup
// step (here, with no step running, answer its absence) instead of only saying there is nothing to do.
TEST(PrewarmProjection, OnlySaysSoWithoutWaitingForAnyState) {
  FakeShell app;
  auto window = app.add_window();
  ManagedStates none;
  CommandRequest request;
  request.command = "prewarm_projection";
  const CommandEntry* row = nullptr;
  for (const CommandEntry& e : command_table())
    if (e.name == request.command) row = &e;
  ASSERT_NE(row, nullptr);
  Result<Json> answer = err("not run");
  auto lines = stdout_lines([&] { answer = row->run(CommandArgs(request, app, none)); });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] prewarm: nada a fazer (o console prepara a janela oculta)"});
  EXPECT_TRUE(app.window_ops().empty());
  EXPECT_TRUE(app.events().empty());
}

TEST(GetMonitors, NamesLabelsAndGeometry) {
  FakeShell app;
  app.monitors = {
      {std::nullopt, 1920, 1080, 0, 0, 1.0},
      {std::string("\\\\.\\DISPLAY2"), 1280, 1024, 1920, 0, 1.25},
      {std::string("0x12"), 800, 600, -800, 0, 1.0},
      {std::string("0X12"), 800, 600, 0, 1080, 1.0},
      {std::string(""), 640, 480, 0, 0, 2.0},
      {std::string("H"), 1024, 768, 0, 0, 1.0},
      {std::string("HDMI-1"), 3840, 2160, 3200, -100, 2.0},
  };
  std::vector<MonitorInfo> list = get_monitors(app);
  ASSERT_EQ(list.size(), 7u);
  const std::pair<const char*, const char*> expected[] = {
      {"monitor-0", "Monitor 1 (1920x1080)"}, {"\\\\.\\DISPLAY2", "Monitor 2 (1280x1024)"},
      {"0x12", "Monitor 3 (800x600)"},         {"0X12", "0X12 (800x600)"},
      {"", " (640x480)"},                      {"H", "H (1024x768)"},
      {"HDMI-1", "HDMI-1 (3840x2160)"},
  };
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, expected[i].first) << i;
    EXPECT_EQ(list[i].label, expected[i].second) << i;
  }
  EXPECT_EQ(to_json_text(Json(list[6])),
            R"j({"name":"HDMI-1","label":"HDMI-1 (3840x2160)","width":3840,"height":2160,"scale_factor":2.0,)j"
            R"j("position_x":3200,"position_y":-100})j");
}
