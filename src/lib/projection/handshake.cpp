#include "lib/projection/handshake.h"

#include <thread>

#include <fmt/format.h>

#include "support/thread_start.h"
#include "support/log.h"

namespace tessivo::projection {

namespace {

// Only the projection window's page draws slides: no other page or native listener is handed one.
void emit_update(shell::App& app, const SlidePayload& payload) {
  app.emit_to(kProjectionLabel, "update_projection", Json(payload), "");
}

// Anything but a non-negative integer that fits 64 bits reads as 0, which never releases a wait.
uint64_t painted_token(const Json& payload) {
  if (!payload.is_object()) return 0;
  auto it = payload.find("token");
  if (it == payload.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  const int64_t signed_token = it->get<int64_t>();
  return signed_token < 0 ? 0 : static_cast<uint64_t>(signed_token);
}

}  // namespace

uint64_t next_show_token(const Projection& p) {
  std::lock_guard lock(p.states->next_token.mutex);
  return ++p.states->next_token.last;
}

void emit_or_wait_ready(const Projection& p, SlidePayload payload) {
  auto& ready = p.states->ready;
  {
    std::lock_guard lock(ready.mutex);
    log_out(fmt::format("[projection] emit_or_wait_ready: is_ready={}", ready.is_ready));
    if (ready.is_ready) {
      // Emitted under the lock so a fallback that holds an older payload cannot overtake it.
      emit_update(*p.app, payload);
      return;
    }
    ready.pending_payload = std::move(payload);
  }
  start_thread("projection", [p] {
    std::this_thread::sleep_for(kPayloadFallbackDelay);
    run_in_order(p, [p] { projection_payload_fallback(p); });
  }).detach();
}

void projection_payload_fallback(const Projection& p) {
  auto& ready = p.states->ready;
  std::lock_guard lock(ready.mutex);
  std::optional<SlidePayload> payload = std::exchange(ready.pending_payload, std::nullopt);
  if (!payload) return;
  if (auto window = p.app->get_window(kProjectionLabel)) {
    log_out("[projection] Fallback: emitindo payload após 500ms sem ready-signal");
    emit_update(*p.app, *payload);
  }
}

void on_projection_ready(const Projection& p, const Json&) {
  log_out("[projection] projection-ready recebido");
  std::optional<SlidePayload> payload;
  {
    auto& ready = p.states->ready;
    std::lock_guard lock(ready.mutex);
    ready.is_ready = true;
    payload = std::exchange(ready.pending_payload, std::nullopt);
  }
  if (!payload) return;
  if (auto window = p.app->get_window(kProjectionLabel)) {
    log_out("[projection] Emitindo payload pendente após projection-ready");
    emit_update(*p.app, *payload);
  }
}

void arm_show_after_paint(const Projection& p, uint64_t token) {
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token = token;
  }
  // Every armed show ends in one fallback line ("dispensado" or "sem paint-ack"): a wait can count them.
  log_out(fmt::format("[projection] Show armado (token={})", token));
  // Only the wait is on this thread: the check and the show are steps of the lane, so a close sent before
  // they run has cleared the token, and one sent after finds the window shown and hides it.
  start_thread("projection", [p, token] {
    std::this_thread::sleep_for(kShowFallbackDelay);
    run_in_order(p, [p, token] { projection_show_fallback(p, token); });
  }).detach();
}

void on_projection_painted(const Projection& p, const Json& payload) {
  const uint64_t token = painted_token(payload);
  {
    auto& pending = p.states->pending_show;
    std::lock_guard lock(pending.mutex);
    // A newer token also releases the wait; an older one belongs to a slide already replaced.
    if (!pending.token || token < *pending.token) return;
    pending.token.reset();
  }
  if (auto window = p.app->get_window(kProjectionLabel)) {
    log_out(fmt::format("[projection] Paint-ack recebido (token={}), exibindo janela", token));
    run_show_sequence(*window);
  }
}

void projection_show_fallback(const Projection& p, uint64_t token) {
  {
    auto& pending = p.states->pending_show;
    std::lock_guard lock(pending.mutex);
    if (pending.token != token) {
      // Shown by its acknowledgement, replaced by a later slide, or closed: said, so a wait can end here.
      log_out(fmt::format("[projection] Fallback: show após 700ms dispensado (token={})", token));
      return;
    }
    pending.token.reset();
  }
  if (auto window = p.app->get_window(kProjectionLabel)) {
    log_out(fmt::format("[projection] Fallback: show após 700ms sem paint-ack (token={})", token));
    run_show_sequence(*window);
  }
}

void run_show_sequence(shell::Window& window) {
  // Full screen and on top before the show: a hidden window is mapped in its final place and size (one
  // layout, one first frame), a veiled one already is and is only uncovered.
  (void)window.set_fullscreen(true);
  (void)window.set_always_on_top(true);
  (void)window.show();
  // Raised, not focused: the operator keeps typing (and pressing F5 and F10) in the console.
  (void)window.raise();
}

void register_projection_listeners(const Projection& p) {
  // The view's answers act on the lane too: a paint acknowledgement never shows a window closed after it.
  p.app->listen("projection-painted", [p](const Json& payload) {
    run_in_order(p, [p, payload] { on_projection_painted(p, payload); });
  });
  p.app->listen("projection-ready", [p](const Json& payload) {
    run_in_order(p, [p, payload] { on_projection_ready(p, payload); });
  });
}

}  // namespace tessivo::projection
