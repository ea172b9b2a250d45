#pragma once
// The ready and paint handshake with the projection view: a slide goes out once the view listens (or after
// 500 ms), and a hidden window appears once the view has painted the slide carrying its token (or after 700 ms).
#include <chrono>
#include <cstdint>

#include "lib/projection/states.h"

namespace tessivo::projection {

inline constexpr std::chrono::milliseconds kPayloadFallbackDelay{500};
inline constexpr std::chrono::milliseconds kShowFallbackDelay{700};

uint64_t next_show_token(const Projection& p);

// Emits `update_projection` now when the view is ready, else keeps the payload pending and starts the 500 ms
// fallback thread.
void emit_or_wait_ready(const Projection& p, SlidePayload payload);

// Records the show waiting for its paint acknowledgement and starts the 700 ms fallback thread.
void arm_show_after_paint(const Projection& p, uint64_t token);

// Listeners of `projection-ready` and `projection-painted`.
void on_projection_ready(const Projection& p, const Json& payload);
void on_projection_painted(const Projection& p, const Json& payload);

// What the fallback threads do once their delay is over (the threads sleep, then hand these to the lane).
void projection_payload_fallback(const Projection& p);
void projection_show_fallback(const Projection& p, uint64_t token);

// full screen, always on top, show, raise (the keyboard focus stays where it is); each requested whatever the
// others answered.
void run_show_sequence(shell::Window& window);

// The setup step's registration: `projection-painted` first, then `projection-ready`, each acting on the
// lane. Never removed.
void register_projection_listeners(const Projection& p);

}  // namespace tessivo::projection
