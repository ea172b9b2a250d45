/*
 * Runs project_slide_with and project_image_with against a fake shell and checks which way a
 * projection takes. With no window, or one recorded on another monitor, the slide is stored as the
 * current slide until a new window is created. A visible window just receives update_projection; a
 * hidden one receives it with a token and is shown once the view reports that token as painted.
 * The empty slide reaches a hidden window without a token and leaves it hidden.
 */
#include "lib/projection/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/projection/control.h"
#include "lib/projection/handshake.h"
#include "unit/projection/projection_fixture.h"

using namespace tessivo;
using namespace tessivo::projection;
using namespace tessivo::testing;
using namespace std::chrono_literals;

using ProjectSlide = ProjectionTest;
using ProjectImage = ProjectionTest;

// With no window there is nothing to emit to: the slide is stored, the monitor is recorded and
// persisted, and no token is spent.
TEST_F(ProjectSlide, FirstSlideWithoutWindowWaitsAsTheCurrentSlide) {
  auto lines = stdout_lines([&] { project_slide_with(p, "HDMI-1", slide(), persist()); });
  const std::vector<std::string> expected = {
      "[projection] project_slide chamado — monitor='HDMI-1', item_type='song', content_len=5",
      "[projection] needs_new_window=true (window_exists=false, is_ready=false, current_monitor='', "
      "requested='HDMI-1')",
      "[projection] Payload salvo, aguardando frontend criar janela de projeção"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(current_slide(), slide());
  EXPECT_EQ(current_monitor(), "HDMI-1");
  EXPECT_EQ(persisted, std::vector<std::string>{"HDMI-1"});
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(last_token(), 0u);
}

// In UTF-8 ç and ã take two bytes, so the four letters count as 1 + 2 + 2 + 1 = 6.
TEST_F(ProjectSlide, ContentLengthCountsBytes) {
  auto lines = stdout_lines([&] { project_slide_with(p, "", slide("bible", "ação"), persist()); });
  EXPECT_EQ(lines[0], "[projection] project_slide chamado — monitor='', item_type='bible', content_len=6");
}

// The window exists before a monitor is recorded, so it is taken over for DP-2 instead of being
// destroyed. The empty slide leaves it hidden; the song after it arms the show.
TEST_F(ProjectSlide, PrewarmedHiddenWindowStaysHiddenForTheEmptySlideThenShows) {
  auto window = app->add_window();
  auto lines = stdout_lines([&] { project_slide_with(p, "DP-2", slide("empty", ""), persist()); });
  const std::vector<std::string> expected = {
      "[projection] project_slide chamado — monitor='DP-2', item_type='empty', content_len=0",
      "[projection] needs_new_window=false (window_exists=true, is_ready=false, current_monitor='', "
      "requested='DP-2')",
      "[projection] Sincronizando monitor state com janela existente (frontend prewarm)",
      "[projection] Reutilizando janela existente no monitor ''",
      "[projection] reuse: already_visible=false, item_type='empty'",
      "[projection] emit_or_wait_ready: is_ready=false"};
  EXPECT_EQ(lines, expected);
  // Nothing on the screen, but mapped in its final place: full screen and on top asked before the veil.
  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"fullscreen=1", "on_top=1", "veil"}));
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(current_monitor(), "DP-2");
  EXPECT_EQ(persisted, std::vector<std::string>{"DP-2"});
  // The view is not ready, so the payload waits in the ready state. It has no token, because an
  // empty slide asks for no show.
  ASSERT_TRUE(pending_payload());
  EXPECT_FALSE(pending_payload()->token);
  EXPECT_FALSE(pending_show());
  EXPECT_EQ(last_token(), 0u);

  // The view reports ready; the next song slide takes the show path.
  on_projection_ready(p, Json::object());
  app->clear_log();
  lines = stdout_lines([&] { project_slide_with(p, "DP-2", slide(), persist()); });
  EXPECT_EQ(lines.at(3), "[projection] reuse: already_visible=false, item_type='song'");
  EXPECT_EQ(lines.at(4), "[projection] emit_or_wait_ready: is_ready=true");
  auto updates = app->events_named("update_projection");
  ASSERT_EQ(updates.size(), 1u);
  // The first token handed out is 1, and pending_show holds the same number while the view has not
  // reported it painted.
  EXPECT_EQ(updates[0]["token"], 1u);
  EXPECT_EQ(pending_show(), 1u);
  EXPECT_EQ(persisted.size(), 1u);  // same monitor: not written again
  // What the view loads later never carries the token.
  Result<Json> current = get_current_slide(p.states->current_slide);
  ASSERT_TRUE(current);
  EXPECT_FALSE(current->contains("token"));

  on_projection_painted(p, Json{{"token", 1}});
  EXPECT_TRUE(window_visible(*window));
  EXPECT_TRUE(window->fullscreen);
  EXPECT_TRUE(window->on_top);
}

TEST_F(ProjectSlide, KeptWindowWithoutRecordedMonitorGetsTheSlideBeforeTheMonitorIsWritten) {
  // The write takes the database lock and commits; the slide must not wait for either.
  struct Case {
    const char* name;
    std::function<void(const PersistMonitor&)> project;
  };
  const std::vector<Case> cases = {
      {"slide", [&](const PersistMonitor& persist) { project_slide_with(p, "DP-2", slide(), persist); }},
      {"picture", [&](const PersistMonitor& persist) { project_image_with(p, "/x/a.png", "DP-2", persist); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = app->add_window();
    // The empty name makes the call persist while keeping the window; if DP-2 were recorded
    // already, the callback would not run.
    set_current_monitor("");
    set_ready(true);
    app->clear_log();
    std::vector<size_t> events_when_written;
    std::vector<std::string> monitor_when_written;
    (void)stdout_lines([&] {
      // Sampling inside the callback proves the order, which a look after the call could not. It
      // also locks the monitor state, so that mutex must be free when the callback is run.
      c.project([&](const std::string& m) {
        events_when_written.push_back(app->events().size());
        monitor_when_written.push_back(current_monitor());
        EXPECT_EQ(m, "DP-2");
      });
    });
    ASSERT_EQ(events_when_written.size(), 1u);
    EXPECT_EQ(events_when_written[0], 1u);  // update_projection already emitted
    EXPECT_EQ(monitor_when_written[0], "DP-2");
    app->remove_window();
  }
}

// A token is expected unless the window is known to be visible or the type is exactly "empty". A
// failed visibility query counts as hidden: the "bible" row has visible=true but its query fails,
// so it takes the show path. "Empty" with a capital is an ordinary type.
TEST_F(ProjectSlide, ReusePathOutcomes) {
  struct Case {
    const char* item_type;
    bool visible;
    bool fail_query;
    bool show_path;
  } cases[] = {
      {"song", true, false, false},  {"song", false, false, true},   {"empty", false, false, false},
      {"empty", true, false, false}, {"Empty", false, false, true},  {"clock", false, true, true},
      {"bible", true, true, true},
  };
  for (const auto& c : cases) {
    // Fresh states keep tokens and events from carrying over between rows. The fixture's accessors
    // act on p, so the states of q are set by hand under their locks.
    auto fresh = std::make_shared<FakeShell>();
    Projection q = make_projection(fresh);
    auto window = fresh->add_window();
    window->visible = c.visible;
    window->fail_visible = c.fail_query;
    {
      std::lock_guard lock(q.states->ready.mutex);
      q.states->ready.is_ready = true;
    }
    {
      std::lock_guard lock(q.states->current_monitor.mutex);
      q.states->current_monitor.name = "HDMI-1";
    }
    project_slide_with(q, "HDMI-1", slide(c.item_type), [](const std::string&) {});
    auto updates = fresh->events_named("update_projection");
    ASSERT_EQ(updates.size(), 1u) << c.item_type;
    EXPECT_EQ(updates[0].contains("token"), c.show_path) << c.item_type << " visible=" << c.visible;
    std::lock_guard lock(q.states->pending_show.mutex);
    EXPECT_EQ(q.states->pending_show.token.has_value(), c.show_path) << c.item_type;
    // TearDown clears only p, so the token of q is reset here to end whatever still waits for this
    // show.
    q.states->pending_show.token.reset();
  }
}

// Nothing reports a paint, so the window stays hidden and the second call arms again: token 2
// replaces 1 in pending_show. The monitor matches the recorded one, so nothing is persisted.
TEST_F(ProjectSlide, HiddenWindowGetsANewTokenEachTime) {
  app->add_window();
  set_current_monitor("HDMI-1");
  set_ready(true);
  project_slide_with(p, "HDMI-1", slide(), persist());
  project_slide_with(p, "HDMI-1", slide(), persist());
  auto updates = app->events_named("update_projection");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0]["token"], 1u);
  EXPECT_EQ(updates[1]["token"], 2u);
  EXPECT_EQ(pending_show(), 2u);
  EXPECT_TRUE(persisted.empty());
}

// Monitor names are compared exactly: hdmi-1 counts as a change from HDMI-1.
TEST_F(ProjectSlide, MonitorChangeDestroysTheWindowAndWaits) {
  for (const char* requested : {"HDMI-2", "hdmi-1"}) {
    auto fresh = std::make_shared<FakeShell>();
    Projection q = make_projection(fresh);
    auto window = fresh->add_window();
    {
      std::lock_guard lock(q.states->current_monitor.mutex);
      q.states->current_monitor.name = "HDMI-1";
    }
    {
      std::lock_guard lock(q.states->ready.mutex);
      q.states->ready.is_ready = true;
      // An older payload still waiting for the old view. It must go with the window, and the new
      // slide does not take its place here but waits as the current slide.
      q.states->ready.pending_payload = slide("song", "velho");
    }
    std::vector<std::string> saved;
    auto lines = stdout_lines(
        [&] { project_slide_with(q, requested, slide(), [&](const std::string& m) { saved.push_back(m); }); });
    EXPECT_EQ(lines.at(1), fmt::format("[projection] needs_new_window=true (window_exists=true, is_ready=true, "
                                       "current_monitor='HDMI-1', requested='{}')",
                                       requested));
    EXPECT_EQ(lines.at(2), "[projection] Monitor mudou, destruindo janela antiga");
    EXPECT_EQ(lines.at(3), "[projection] Payload salvo, aguardando frontend criar janela de projeção");
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_TRUE(window->destroyed);
    std::lock_guard lock(q.states->ready.mutex);
    // The next window's view has yet to report itself; left true, the flag would let a slide be
    // emitted to a view that is not listening.
    EXPECT_FALSE(q.states->ready.is_ready);
    EXPECT_FALSE(q.states->ready.pending_payload);
    EXPECT_EQ(saved, std::vector<std::string>{requested});
    EXPECT_TRUE(fresh->events().empty());
  }
}

// An empty recorded monitor is no change of monitor, so the window stays and DP-2 is adopted; the
// reuse line still prints the empty name from before. The test creates no file, as
// project_image_with takes the path as given.
TEST_F(ProjectImage, WindowWithoutRecordedMonitorIsKeptAndShowsThePicture) {
  auto window = app->add_window();
  set_ready(true);
  auto lines = stdout_lines([&] { project_image_with(p, "/dados/images/a.png", "DP-2", persist()); });
  const std::vector<std::string> expected = {
      "[projection] needs_new_window=false (window_exists=true, is_ready=true, current_monitor='', "
      "requested='DP-2')",
      "[projection] Sincronizando monitor state com janela existente (frontend prewarm)",
      "[projection] Reutilizando janela existente no monitor ''",
      "[projection] reuse: already_visible=false, item_type='image'",
      "[projection] emit_or_wait_ready: is_ready=true",
      "[projection] Show armado (token=1)"};
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(window->destroyed);
  EXPECT_EQ(current_monitor(), "DP-2");
  EXPECT_EQ(persisted, std::vector<std::string>{"DP-2"});
  auto updates = app->events_named("update_projection");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["image_path"], "/dados/images/a.png");
  EXPECT_EQ(updates[0]["token"], 1u);
  EXPECT_EQ(current_slide(), image_payload("/dados/images/a.png"));
}

// A window already on the screen needs no show, so the picture goes out without a token, and the
// unchanged monitor is not persisted.
TEST_F(ProjectImage, VisibleWindowOnlyReceivesThePicture) {
  auto window = app->add_window();
  window->visible = true;
  set_current_monitor("DP-2");
  set_ready(true);
  project_image_with(p, "/x/b.webp", "DP-2", persist());
  auto updates = app->events_named("update_projection");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_FALSE(updates[0].contains("token"));
  EXPECT_FALSE(pending_show());
  EXPECT_TRUE(persisted.empty());
}

TEST_F(ProjectImage, MonitorChangeAndNoWindow) {
  auto window = app->add_window();
  set_current_monitor("DP-1");
  set_ready(true);
  auto lines = stdout_lines([&] { project_image_with(p, "/x/c.jpg", "DP-2", persist()); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[projection] needs_new_window=true (window_exists=true, is_ready=true, "
                       "current_monitor='DP-1', requested='DP-2')",
                       "[projection] Monitor mudou, destruindo janela antiga",
                       "[projection] Payload salvo, aguardando frontend criar janela de projeção"}));
  EXPECT_TRUE(window->destroyed);
  EXPECT_FALSE(is_ready());
  // The monitor is DP-2 by now, so this round waits only because the window is gone. It persists
  // all the same, hence two entries: without a window the monitor is written even when its name
  // has not changed.
  app->remove_window();
  lines = stdout_lines([&] { project_image_with(p, "/x/d.jpg", "DP-2", persist()); });
  EXPECT_EQ(lines.back(), "[projection] Payload salvo, aguardando frontend criar janela de projeção");
  EXPECT_EQ(persisted, (std::vector<std::string>{"DP-2", "DP-2"}));
  EXPECT_TRUE(app->events().empty());
}
