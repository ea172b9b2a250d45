/*
 * Checks the two waits before a slide is seen: its payload is held until the view signals ready,
 * and its window is shown once the view acknowledges the paint. Each wait sits in its own slot
 * with its own mutex, `ready` and `pending_show` in `p.states`, and has a fallback for when the
 * signal does not come. Tests fill a slot through the real call or by hand, then call the signal's
 * handler or the fallback. Results are read from the slots, the fake shell's log and the exact
 * lines on stdout.
 */
#include "lib/projection/handshake.h"

#include <gtest/gtest.h>

#include "unit/projection/projection_fixture.h"

using namespace tessivo;
using namespace tessivo::projection;
using namespace tessivo::testing;
using namespace std::chrono_literals;

using Handshake = ProjectionTest;

// The first token is 1 and each call adds one. The later comparisons of a paint's token with the
// waiting one depend on newer shows having larger numbers.
TEST_F(Handshake, TokensStartAtOneAndOnlyGrow) {
  EXPECT_EQ(next_show_token(p), 1u);
  EXPECT_EQ(next_show_token(p), 2u);
  EXPECT_EQ(next_show_token(p), 3u);
}

// With the view already ready the payload skips the pending slot, so nothing is left there for a
// fallback to send a second time.
TEST_F(Handshake, ReadyViewGetsThePayloadAtOnce) {
  app->add_window();
  set_ready(true);
  auto lines = stdout_lines([&] { emit_or_wait_ready(p, slide()); });
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] emit_or_wait_ready: is_ready=true"});
  auto updates = app->events_named("update_projection");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], Json(slide()));
  EXPECT_FALSE(pending_payload());
}

// Each road a slide takes to the view (at once, after the ready signal, after the fallback) sends it to the
// projection window's page only: the console's page never holds a copy of every slide.
TEST_F(Handshake, EverySlideGoesToTheProjectionWindowOnly) {
  app->add_window();
  // The view is not ready yet, so this slide waits in the slot until the ready signal on the next
  // line takes it out.
  emit_or_wait_ready(p, slide("song", "pendente"));
  on_projection_ready(p, Json::object());
  // The ready signal left the view marked ready; without this reset the next slide would go out at
  // once and the fallback road would not be tried.
  set_ready(false);
  emit_or_wait_ready(p, slide("song", "atrasado"));
  // Called directly instead of waiting for the fallback thread. It empties the slot, so a thread
  // that wakes later has nothing to send.
  projection_payload_fallback(p);
  set_ready(true);
  emit_or_wait_ready(p, slide("song", "pronto"));
  std::vector<std::string> contents;
  for (const Json& update : app->events_named("update_projection")) contents.push_back(update["content"]);
  EXPECT_EQ(contents, (std::vector<std::string>{"pendente", "atrasado", "pronto"}));
  // A broadcast through emit would be logged as "*", so these names prove that emit_to was used
  // each time.
  EXPECT_EQ(app->targets_of("update_projection"), (std::vector<std::string>{"projection", "projection", "projection"}));
}

// The pending slot holds one slide, and each new one replaces the last: "um" and "dois" are
// overwritten and only "três" is left to send.
TEST_F(Handshake, OnlyTheLastOfSeveralWaitingSlidesIsSentOnce) {
  app->add_window();
  auto lines = stdout_lines([&] {
    emit_or_wait_ready(p, slide("song", "um"));
    emit_or_wait_ready(p, slide("song", "dois"));
    emit_or_wait_ready(p, slide("song", "três"));
    // The three fallback threads wake in turn; one of them sends, the others find nothing.
    ASSERT_TRUE(eventually([&] { return !app->events_named("update_projection").empty(); }));
    // Keeps the capture open while the other two threads wake, so a second send or an extra line
    // would be caught. The ASSERT above leaves only the lambda when it fails; the size check below
    // is what ends the test.
    std::this_thread::sleep_for(300ms);
  });
  auto updates = app->events_named("update_projection");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["content"], "três");
  const std::vector<std::string> expected = {
      "[projection] emit_or_wait_ready: is_ready=false", "[projection] emit_or_wait_ready: is_ready=false",
      "[projection] emit_or_wait_ready: is_ready=false",
      "[projection] Fallback: emitindo payload após 500ms sem ready-signal"};
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(is_ready());  // the fallback does not mark the view ready
}

// The signal takes the slide out of the slot as it sends it, which is why the fallback called
// afterwards sends no duplicate.
TEST_F(Handshake, ReadyBeforeTheFallbackSendsThePendingSlide) {
  app->add_window();
  emit_or_wait_ready(p, slide());
  auto lines = stdout_lines([&] { on_projection_ready(p, Json::object()); });
  EXPECT_EQ(lines, (std::vector<std::string>{"[projection] projection-ready recebido",
                                             "[projection] Emitindo payload pendente após projection-ready"}));
  EXPECT_TRUE(is_ready());
  EXPECT_EQ(app->events_named("update_projection").size(), 1u);
  // The fallback then finds nothing and says nothing.
  auto later = stdout_lines([&] { projection_payload_fallback(p); });
  EXPECT_TRUE(later.empty());
  EXPECT_EQ(app->events_named("update_projection").size(), 1u);
}

// The payload of the ready signal does not matter: null marks the view ready just as an empty
// object does.
TEST_F(Handshake, ReadyWithNothingPendingOnlyMarksReady) {
  auto lines = stdout_lines([&] { on_projection_ready(p, Json()); });
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] projection-ready recebido"});
  EXPECT_TRUE(is_ready());
  EXPECT_TRUE(app->events().empty());
}

// No window is added here. Both roads still empty the slot, so an old slide cannot turn up in a
// window opened later, and neither prints its sending line.
TEST_F(Handshake, PendingSlideWithoutWindowIsDropped) {
  {
    // Filling the slot by hand, under its mutex, avoids emit_or_wait_ready and the fallback thread
    // it would start.
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.pending_payload = slide();
  }
  auto lines = stdout_lines([&] { projection_payload_fallback(p); });
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(pending_payload());
  EXPECT_TRUE(app->events().empty());

  {
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.pending_payload = slide();
  }
  lines = stdout_lines([&] { on_projection_ready(p, Json()); });
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] projection-ready recebido"});
  EXPECT_FALSE(pending_payload());
  EXPECT_TRUE(app->events().empty());
}

// An acknowledgement releases the wait when its token is equal to or above the waiting one. With 5
// waiting, 4 belongs to an older paint and changes nothing, while 6 shows the window and empties
// the slot.
TEST_F(Handshake, PaintAckReleasesTheWaitForItsTokenOrANewerOne) {
  auto window = app->add_window();
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token = 5;
  }
  auto lines = stdout_lines([&] { on_projection_painted(p, Json{{"token", 4}}); });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(pending_show(), 5u);
  EXPECT_TRUE(app->window_ops().empty());

  lines = stdout_lines([&] { on_projection_painted(p, Json{{"token", 6}}); });
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] Paint-ack recebido (token=6), exibindo janela"});
  EXPECT_FALSE(pending_show());
  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"fullscreen=1", "on_top=1", "show", "raise"}));

  // Token 5's own fallback then has nothing to do, and says so.
  app->clear_log();
  lines = stdout_lines([&] { projection_show_fallback(p, 5); });
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] Fallback: show após 700ms dispensado (token=5)"});
  EXPECT_TRUE(app->window_ops().empty());
}

// Only an unsigned integer under "token" counts. The wait is set to 1 so that a lenient reading
// would show: "3", 3.5 or 3.0 taken as 3, or -3 wrapped to a huge unsigned number, would all
// release it. 18446744073709551616 is one past the 64-bit maximum.
TEST_F(Handshake, UnreadablePaintTokensNeverReleaseAWait) {
  app->add_window();
  const Json payloads[] = {
      Json::object(),         Json{{"token", "3"}}, Json{{"token", -3}}, Json{{"token", 3.5}},
      Json{{"token", 3.0}},   Json(3),              Json("{\"token\":3}"), Json(nullptr),
      Json::parse("{\"token\":18446744073709551616}"),
  };
  for (const Json& payload : payloads) {
    {
      // Set again for each payload, so that one wrongly accepted does not make the following cases
      // fail too.
      std::lock_guard lock(p.states->pending_show.mutex);
      p.states->pending_show.token = 1;
    }
    on_projection_painted(p, payload);
    EXPECT_EQ(pending_show(), 1u) << payload.dump();
  }
  EXPECT_TRUE(app->window_ops().empty());
  // The largest token reads fine.
  on_projection_painted(p, Json::parse("{\"token\":18446744073709551615}"));
  EXPECT_FALSE(pending_show());
}

// A fallback left over from token 5 must not show the window while 6 is waiting, since the paint
// of 6 may still be on its way. It leaves the slot as it was.
TEST_F(Handshake, ShowFallbackActsOnlyForTheLatestToken) {
  app->add_window();
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token = 6;
  }
  auto lines = stdout_lines([&] { projection_show_fallback(p, 5); });
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] Fallback: show após 700ms dispensado (token=5)"});
  EXPECT_EQ(pending_show(), 6u);
  EXPECT_TRUE(app->window_ops().empty());
  lines = stdout_lines([&] { projection_show_fallback(p, 6); });
  EXPECT_EQ(lines, std::vector<std::string>{"[projection] Fallback: show após 700ms sem paint-ack (token=6)"});
  EXPECT_FALSE(pending_show());
  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"fullscreen=1", "on_top=1", "show", "raise"}));
}

// With no window to show, the token is still cleared by both the fallback and the acknowledgement,
// and neither prints its usual line.
TEST_F(Handshake, WindowGoneBeforeTheShowClearsTheTokenSilently) {
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token = 2;
  }
  auto lines = stdout_lines([&] { projection_show_fallback(p, 2); });
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(pending_show());
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token = 3;
  }
  lines = stdout_lines([&] { on_projection_painted(p, Json{{"token", 3}}); });
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(pending_show());
}

TEST_F(Handshake, EveryShowStepIsRequestedWhateverFails) {
  auto window = app->add_window();
  // The fake matches this as a prefix, so "fullscreen=1" fails. It logs an operation before
  // failing it, which is why the failed step still appears in the list.
  window->failing_op = "fullscreen";
  run_show_sequence(*window);
  EXPECT_EQ(app->window_ops(), (std::vector<std::string>{"fullscreen=1", "on_top=1", "show", "raise"}));
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->on_top);
}

TEST_F(Handshake, ArmedShowHappensAfterTheDelayWithoutAnAck) {
  auto window = app->add_window();
  // Taken before arming, so the measured time covers the whole delay and cannot come out shorter
  // than it.
  const auto started = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStdout();
  arm_show_after_paint(p, 9);
  EXPECT_EQ(pending_show(), 9u);
  EXPECT_FALSE(window_visible(*window));
  const bool shown = eventually([&] { return window_visible(*window); });
  const auto waited = std::chrono::steady_clock::now() - started;
  // Read as soon as the window is visible, so the fallback must print its line before showing. The
  // capture is also closed before the ASSERT, which could otherwise leave it open.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(shown);
  EXPECT_GE(waited, kShowFallbackDelay);
  EXPECT_NE(out.find("[projection] Fallback: show após 700ms sem paint-ack (token=9)"), std::string::npos) << out;
  EXPECT_FALSE(pending_show());
}

TEST_F(Handshake, ListenersRegisteredPaintedThenReady) {
  auto window = app->add_window();
  register_projection_listeners(p);
  EXPECT_EQ(app->listen_order, (std::vector<std::string>{"projection-painted", "projection-ready"}));
  // The fake's emit calls the listeners on this thread before it returns, so the results can be
  // checked at once without waiting.
  app->emit("projection-ready", Json::object());
  EXPECT_TRUE(is_ready());
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token = 1;
  }
  app->emit("projection-painted", Json{{"token", 1}});
  EXPECT_TRUE(window_visible(*window));
}
