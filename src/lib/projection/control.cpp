#include "lib/projection/control.h"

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
  if (auto window = p.app->get_window(kProjectionLabel)) {
    (void)window->set_fullscreen(false);
    (void)window->set_always_on_top(false);
    Status hidden = window->hide();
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

Status prewarm_projection(const Projection&) {
  log_out("[projection] prewarm: ignorado no Windows (janela será criada sob demanda)");
  return ok_status();
}

Result<Json> get_current_slide(CurrentSlideState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.slide) return Json(nullptr);
  return Json(*state.slide);
}

}  // namespace tessivo::projection
