#include "lib/projection/control.h"

#include <fmt/format.h>

#include "lib/projection/monitors.h"
#include "support/log.h"

namespace tessivo::projection {

namespace {

// A show or a slide still waiting for its acknowledgement or fallback must not bring the window back.
void drop_pending(const Projection& p) {
  {
    std::lock_guard lock(p.states->pending_show.mutex);
    p.states->pending_show.token.reset();
  }
  std::lock_guard lock(p.states->ready.mutex);
  p.states->ready.pending_payload.reset();
}

}  // namespace

Status close_projection(const Projection& p) {
  log_out("[projection] close_projection chamado");
  drop_pending(p);
  // Veiled, not hidden: still full screen on its monitor and drawing, so the next start shows its slide in
  // the first frame instead of the one from before the stop, and without a new layout.
  if (auto window = p.app->get_window(kProjectionLabel)) {
    Status hidden = window->veil();
    if (!hidden) return hidden;
  }
  {
    std::lock_guard lock(p.states->current_slide.mutex);
    p.states->current_slide.slide.reset();
  }
  p.app->emit("projection-closed", Json{{"reason", "hidden"}});
  log_out("[projection] Projeção fechada com sucesso");
  return ok_status();
}

Status reset_projection_window(const Projection& p) {
  log_out("[projection] reset_projection_window chamado");
  {
    std::lock_guard lock(p.states->current_monitor.mutex);
    p.states->current_monitor.name.clear();
  }
  {
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.is_ready = false;
  }
  drop_pending(p);
  if (auto window = p.app->get_window(kProjectionLabel)) window->destroy();
  log_out("[projection] reset_projection_window concluído");
  return ok_status();
}

void stop_if_monitor_lost(const Projection& p) {
  std::string monitor;
  {
    std::lock_guard lock(p.states->current_monitor.mutex);
    monitor = p.states->current_monitor.name;
  }
  if (monitor.empty()) return;
  for (const MonitorInfo& m : get_monitors(*p.app))
    if (m.name == monitor) return;

  // A full-screen window whose output is gone is moved by the window manager onto a remaining monitor,
  // which is the console's: it must leave the screen before anything else.
  std::shared_ptr<shell::Window> window = p.app->get_window(kProjectionLabel);
  if (window) {
    (void)window->set_fullscreen(false);
    (void)window->set_always_on_top(false);
    (void)window->hide();
  }
  drop_pending(p);
  {
    std::lock_guard lock(p.states->current_slide.mutex);
    p.states->current_slide.slide.reset();
  }
  {
    std::lock_guard lock(p.states->current_monitor.mutex);
    // A slide recorded a new monitor meanwhile: that one is the console's request now.
    if (p.states->current_monitor.name == monitor) p.states->current_monitor.name.clear();
  }
  {
    std::lock_guard lock(p.states->ready.mutex);
    p.states->ready.is_ready = false;
  }
  // Placed for a monitor that no longer exists: the next projection makes a new one.
  if (window) window->destroy();
  log_out(fmt::format("[projection] Monitor '{}' desconectado: projeção encerrada", monitor));
  p.app->emit("projection-closed", Json{{"reason", "monitor-removed"}, {"monitor", monitor}});
}

void watch_projection_monitor(const Projection& p) {
  p.app->on_monitors_changed([p] { run_in_order(p, [p] { stop_if_monitor_lost(p); }); });
}

Status prewarm_projection() {
  log_out("[projection] prewarm: nada a fazer (o console prepara a janela oculta)");
  return ok_status();
}

Result<Json> get_current_slide(CurrentSlideState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.slide) return Json(nullptr);
  return Json(*state.slide);
}

}  // namespace tessivo::projection
