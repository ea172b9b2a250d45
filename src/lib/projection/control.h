#pragma once
// Hiding, resetting and reading back the projection.
#include "lib/projection/states.h"

namespace tessivo::projection {

// Takes the window out of full screen and always-on-top, hides it, forgets the current slide and announces
// `projection-closed` {"reason":"hidden"}. Fails only with the shell's text when hiding fails.
Status close_projection(const Projection& p);

// Forgets the recorded monitor and the view's readiness and destroys the window.
Status reset_projection_window(const Projection& p);

// When the recorded monitor is no longer listed: the projection stops where it is (full screen and
// always-on-top off, hidden, destroyed), slide, monitor and readiness are forgotten, and
// `projection-closed` {"reason":"monitor-removed","monitor":name} tells the console. Nothing else
// happens while the recorded monitor is listed, or when none is recorded.
void stop_if_monitor_lost(const Projection& p);

// Runs stop_if_monitor_lost on the lane each time the shell reports a monitor plugged in or removed.
void watch_projection_monitor(const Projection& p);

// Only says that there is nothing to do: the console prepares the hidden window itself. It needs no state,
// so it never waits for the database's set-up.
Status prewarm_projection();

// The current slide as JSON, or null when there is none.
Result<Json> get_current_slide(CurrentSlideState& state);

}  // namespace tessivo::projection
