#include "start/console_fit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "support/log.h"

namespace tessivo {

MainWindowFit fit_main_window(const shell::Monitor& m, const shell::FrameExtents& frame) {
  const double scale = m.scale_factor > 0 ? m.scale_factor : 1.0;
  const double W = m.width / scale, H = m.height / scale;
  const bool has_work = m.work_width > 0 && m.work_height > 0;
  const double work_x = (has_work ? m.work_x : m.x) / scale, work_y = (has_work ? m.work_y : m.y) / scale;
  const double work_w = has_work ? m.work_width / scale : W, work_h = has_work ? m.work_height / scale : H;
  const double frame_w = frame.left + frame.right, frame_h = frame.top + frame.bottom;
  MainWindowFit fit;
  fit.width = std::max(1.0, std::min(work_w - frame_w, 1200.0));
  fit.height = std::max(1.0, std::min(work_h - frame_h, 800.0));
  fit.x = work_x + std::max(0.0, std::floor((work_w - fit.width - frame_w) / 2));
  fit.y = work_y + std::max(0.0, std::floor((work_h - fit.height - frame_h) / 2));
  fit.line = fmt::format("[setup] Tela: {:.0f}x{:.0f} (scale {:.2f}) → Janela: {:.0f}x{:.0f}", W, H, scale, fit.width,
                         fit.height);
  return fit;
}

namespace {

bool same_monitor(const shell::Monitor& a, const shell::Monitor& b) {
  return a.name == b.name && a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y &&
         a.scale_factor == b.scale_factor && a.work_x == b.work_x && a.work_y == b.work_y &&
         a.work_width == b.work_width && a.work_height == b.work_height;
}

bool same_frame(const shell::FrameExtents& a, const shell::FrameExtents& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const shell::Monitor* named(const std::vector<shell::Monitor>& monitors, const std::optional<std::string>& name) {
  for (const auto& m : monitors)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace

std::optional<shell::Monitor> console_monitor(const std::vector<shell::Monitor>& monitors, const ConsolePlace& last,
                                              const std::string& projection) {
  if (const auto* own = named(monitors, last.monitor.name)) return *own;
  for (const auto& m : monitors)
    if (projection.empty() || m.name != projection) return m;
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

bool needs_refit(const ConsolePlace& last, const std::vector<shell::Monitor>& monitors, const shell::FrameExtents& frame) {
  const auto* own = named(monitors, last.monitor.name);
  return !own || !same_monitor(*own, last.monitor) || !same_frame(frame, last.frame);
}

namespace {

struct Keeper {
  std::mutex mutex;
  std::optional<ConsolePlace> place;  // none until the first fit
  bool changed_before_fit = false;     // a change came while the first fit waited for the window
  std::function<std::string()> projection;
};

void apply(shell::Window& main, const shell::Monitor& monitor, const shell::FrameExtents& frame, Keeper& k) {
  const MainWindowFit fit = fit_main_window(monitor, frame);
  log_out(fit.line);
  (void)main.set_size(fit.width, fit.height);
  (void)main.move_frame(fit.x, fit.y);
  k.place = ConsolePlace{monitor, frame};
}

// Under the keeper's lock.
void refit_locked(shell::App& app, Keeper& k) {
  if (!k.place) {
    k.changed_before_fit = true;
    return;
  }
  auto main = app.get_window("main");
  if (!main) return;
  const auto monitors = app.available_monitors();
  const auto frame = main->frame_extents();
  if (!frame || !needs_refit(*k.place, monitors, *frame)) return;
  const bool own_there = named(monitors, k.place->monitor.name) != nullptr;
  // Maximised on its own monitor the window manager keeps it so; from a monitor that went, it comes back whole.
  if (auto maximized = main->is_maximized(); maximized && *maximized) {
    if (own_there) {
      k.place = ConsolePlace{*named(monitors, k.place->monitor.name), *frame};
      return;
    }
    (void)main->unmaximize();
  }
  const auto monitor = console_monitor(monitors, *k.place, k.projection ? k.projection() : std::string());
  if (!monitor) return;
  apply(*main, *monitor, *frame, k);
}

void refit(shell::App& app, Keeper& k) {
  std::lock_guard lock(k.mutex);
  refit_locked(app, k);
}

}  // namespace

void keep_console_fitted(shell::App& app, std::function<std::string()> projection) {
  auto main = app.get_window("main");
  if (!main) return;
  auto k = std::make_shared<Keeper>();
  k->projection = std::move(projection);
  shell::App* handle = &app;
  // Watched before the first fit: a frame the window manager announces only after the window is mapped
  // (so after the fit read none) fits the window again.
  main->on_frame_changed([handle, k] { refit(*handle, *k); });
  app.on_monitors_changed([handle, k] { refit(*handle, *k); });
  // The frame is known once the window is on the screen; without one the window fits as it is. Waited for
  // outside the lock: a change meanwhile is kept for after this fit.
  const auto frame = main->frame_extents();
  std::lock_guard lock(k->mutex);
  auto monitor = app.primary_monitor();
  if (!monitor) {
    auto all = app.available_monitors();
    if (all.empty()) return;
    monitor = all.front();
  }
  apply(*main, *monitor, frame ? *frame : shell::FrameExtents{}, *k);
  // The frame announced, or a monitor changed, while this fit waited: fitted again to what is there now.
  if (std::exchange(k->changed_before_fit, false)) refit_locked(app, *k);
}

}  // namespace tessivo
