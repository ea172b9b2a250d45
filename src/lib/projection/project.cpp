#include "lib/projection/project.h"

#include <fmt/format.h>

#include "db/settings.h"
#include "db/telemetry.h"
#include "lib/projection/handshake.h"
#include "lib/projection/picture.h"
#include "support/log.h"

namespace tessivo::projection {

namespace {

void store_current_slide(const Projection& p, const SlidePayload& slide) {
  std::lock_guard lock(p.states->current_slide.mutex);
  p.states->current_slide.slide = slide;
}

std::string current_monitor(const Projection& p) {
  std::lock_guard lock(p.states->current_monitor.mutex);
  return p.states->current_monitor.name;
}

void set_current_monitor(const Projection& p, const std::string& monitor) {
  std::lock_guard lock(p.states->current_monitor.mutex);
  p.states->current_monitor.name = monitor;
}

void record_monitor(const Projection& p, const std::string& monitor, const PersistMonitor& persist) {
  set_current_monitor(p, monitor);
  // The database lock is taken only after the monitor state is released.
  persist(monitor);
}

bool is_ready(const Projection& p) {
  std::lock_guard lock(p.states->ready.mutex);
  return p.states->ready.is_ready;
}

// The console re-creates the window on the new monitor; the old view's readiness and held slide go with it.
void destroy_for_monitor_change(const Projection& p, shell::Window& window) {
  {
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.is_ready = false;
    p.states->ready.pending_payload.reset();
  }
  window.destroy();
}

// A failed visibility query counts as hidden.
bool visible(shell::Window& window) {
  Result<bool> answer = window.is_visible();
  return answer.ok() && *answer;
}

// The window still has to appear: the slide carries a new token and the paint wait is armed after it.
void hand_over_with_show(const Projection& p, const SlidePayload& slide) {
  const uint64_t token = next_show_token(p);
  SlidePayload with_token = slide;
  with_token.token = token;
  emit_or_wait_ready(p, std::move(with_token));
  arm_show_after_paint(p, token);
}

// Full screen and on top first, as a show asks, so the window is mapped once in its final place.
void veil_in_place(shell::Window& window) {
  (void)window.set_fullscreen(true);
  (void)window.set_always_on_top(true);
  if (Status veiled = window.veil(); !veiled)
    log_err(fmt::format("[projection] Falha ao cobrir a janela preparada: {}", veiled.error()));
}

constexpr const char* kSyncLine = "[projection] Sincronizando monitor state com janela existente (frontend prewarm)";

void place_slide(const Projection& p, const std::string& monitor, SlidePayload slide, const PersistMonitor& persist) {
  store_current_slide(p, slide);
  std::shared_ptr<shell::Window> window = p.app->get_window(kProjectionLabel);
  const bool window_exists = window != nullptr;
  const std::string current = current_monitor(p);
  const bool ready = is_ready(p);
  // A window with no recorded monitor is the one the console pre-created: it is kept.
  const bool needs_new_window = !window_exists || (!current.empty() && current != monitor);
  log_out(fmt::format(
      "[projection] needs_new_window={} (window_exists={}, is_ready={}, current_monitor='{}', requested='{}')",
      needs_new_window, window_exists, ready, current, monitor));

  // The window is kept: its monitor is written to disk only once the slide is on its way, so the
  // slide waits neither for the database lock nor for the commit.
  const bool synchronise = window_exists && current.empty();
  if (synchronise) {
    log_out(kSyncLine);
    set_current_monitor(p, monitor);
  }
  if (needs_new_window) {
    if (window_exists) {
      log_out("[projection] Monitor mudou, destruindo janela antiga");
      destroy_for_monitor_change(p, *window);
    }
    record_monitor(p, monitor, persist);
    log_out("[projection] Payload salvo, aguardando frontend criar janela de projeção");
    return;
  }

  log_out(fmt::format("[projection] Reutilizando janela existente no monitor '{}'", current));
  const bool already_visible = visible(*window);
  log_out(fmt::format("[projection] reuse: already_visible={}, item_type='{}'", already_visible, slide.item_type));
  // "empty" is the console's blank slide for a pre-created window, which must stay hidden: it is veiled
  // in its place, so its page draws from now on and the first start uncovers a frame already drawn (a
  // window mapped only then would hold the GTK thread while its page draws the first one).
  if (slide.item_type != "empty" && !already_visible) {
    hand_over_with_show(p, slide);
  } else {
    if (!already_visible) veil_in_place(*window);
    emit_or_wait_ready(p, std::move(slide));
  }
  if (synchronise) persist(monitor);
}

}  // namespace

void project_slide_with(const Projection& p, const std::string& monitor, SlidePayload slide,
                        const PersistMonitor& persist) {
  log_out(fmt::format("[projection] project_slide chamado — monitor='{}', item_type='{}', content_len={}", monitor,
                      slide.item_type, slide.content.size()));
  place_slide(p, monitor, std::move(slide), persist);
}

void project_image_with(const Projection& p, const std::string& path, const std::string& monitor,
                        const PersistMonitor& persist) {
  place_slide(p, monitor, image_payload(path), persist);
}

Status project_image(const Projection& p, const std::string& path, const std::string& monitor,
                     const PersistMonitor& persist) {
  if (Status picture = check_projectable_picture(path); !picture) return picture;
  project_image_with(p, path, monitor, persist);
  return ok_status();
}

void persist_last_monitor(DbState& db, const std::string& monitor) {
  std::lock_guard lock(db.mutex);
  Status saved = set_setting(db.connection.get(), "last_projected_monitor", monitor);
  if (saved) return;
  const std::string message = fmt::format("Erro ao salvar último monitor: {}", saved.error());
  log_out(message);
  // Written by the JSON writer: valid whatever the database's text holds.
  const Json payload = {{"source", "projection.persistMonitor"}, {"message", saved.error()}};
  (void)enqueue_telemetry_event(db.connection.get(), "error", to_json_text(payload));
}

}  // namespace tessivo::projection
