#include "start/setup_app.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "db/connection.h"
#include "support/data_dir.h"
#include "db/migrations.h"
#include "lib/assets.h"
#include "lib/dispatcher.h"
#include "lib/projection/control.h"
#include "lib/projection/handshake.h"
#include "start/console_fit.h"
#include "start/stale_temporaries.h"
#include "telemetry/telemetry.h"
#include "telemetry/webhook.h"
#include "updater/commands.h"
#include "updater/exe_paths.h"
#include "updater/settings.h"
#include "support/log.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

// The quick check of the database runs beside the rest of start-up; writes wait for it (see WriteGate).
Status prepare_database(ManagedStates& states, std::shared_future<Status>& checked) {
  // The path taken at start-up: after an update /proc/self/exe would name the backup.
  auto exe = updater::running_exe_path();
  if (!exe) return err(fmt::format("Não foi possível resolver caminho do seed DB: {}", exe.error()));
  const fs::path seed = exe->parent_path() / "resources" / "zorvane.db";
  log_out(fmt::format("[db] Seed path: {}", seed.string()));
  if (Status s = ensure_database_file(seed); !s)
    return err(fmt::format("Erro ao garantir existência do banco: {}", s.error()));
  auto conn = open_database();
  if (!conn) return err(fmt::format("Erro ao abrir conexão: {}", conn.error()));
  auto db_path = database_path();
  log_out(fmt::format("[db] Banco de dados em: {}", db_path ? db_path->string() : std::string()));
  // A file damaged inside opens and reads like any other: until its check answers, nothing may write to it.
  std::shared_ptr<const WriteGate> gate;
  if (db_path) {
    gate = std::make_shared<WriteGate>(WriteGate{start_quick_check(*db_path)});
    hold_writes_until_checked(conn->get(), *gate);
    checked = gate->verdict;
  }
  // Migrations to run write at once: their errors would only say "not authorized" where the check says why.
  if (auto version = read_schema_version(conn->get()); version && *version < kSchemaVersion && checked.valid())
    if (Status s = checked.get(); !s) {
      conn->reset();
      return err(fmt::format("Erro ao verificar o banco de dados: {}", s.error()));
    }
  if (Status s = run_migrations(conn->get()); !s) {
    conn->reset();
    // The dialog's text in the log too: the operator may close it unread, or the program be killed under it.
    const std::string text = fmt::format("Erro nas migrações: {}", s.error());
    log_err(fmt::format("[migrations] {}", text));
    return err(text);
  }
  auto db = std::make_shared<DbState>();
  db->write_gate = std::move(gate);
  db->connection = std::move(*conn);
  states.manage(db);
  // The telemetry loop keeps its own handle to the one connection.
  start_telemetry_task(db, webhook_settings());
  return ok_status();
}

}  // namespace

void set_taskbar_icon(shell::App& app) {
  // The build decodes the PNG and makes the 128 x 128 Lanczos-3 copy (tools/make_icon.cpp): start-up only
  // unpacks it.
  const PackedAsset* png = find_asset(icon_assets(), "/icon.png");
  const PackedAsset* small = find_asset(icon_assets(), "/icon-128.rgba");
  if (!png || !small) {
    log_out("Failed to load icon from memory: ícone não embutido");
    return;
  }
  log_out(fmt::format("Icon bytes length: {}", png->raw_size));
  auto pixels = unpack_asset(*small);
  if (!pixels || pixels->size() != 128u * 128 * 4) {
    log_out(fmt::format("Failed to load icon from memory: {}", pixels ? "tamanho inesperado" : pixels.error()));
    return;
  }
  shell::RgbaImage icon;
  icon.width = 128;
  icon.height = 128;
  icon.pixels.assign(pixels->begin(), pixels->end());
  log_out(fmt::format("Icon resized for taskbar: {}x{}", icon.width, icon.height));
  if (!app.has_default_window_icon()) log_out(fmt::format("Default icon info: {}", "no default icon"));
  auto main = app.get_window("main");
  if (!main) {
    log_out("Main window not found!");
    return;
  }
  if (Status s = main->set_icon(icon); s)
    log_out("Icon set successfully on main window");
  else
    log_out(fmt::format("Failed to set icon: {}", s.error()));
}

namespace {

Status stop_start_up(shell::App& app, Status s) {
  auto db_file = database_path();
  app.show_fatal_startup_error(s.error(), db_file ? db_file->string() : std::string());
  return s;
}

}  // namespace

Status setup_app(shell::App& app, ManagedStates& states) {
  updater::remove_update_leftovers(updater::updater_settings());
  sweep_stale_temporaries_at_start();
  std::shared_future<Status> checked;
  if (Status s = prepare_database(states, checked); !s) return stop_start_up(app, std::move(s));
  // The console stays off the projection's monitor: the one the projection was last placed on.
  std::function<std::string()> projection_monitor;
  if (auto projection_states = states.get<projection::ProjectionStates>())
    projection_monitor = [projection_states] {
      std::lock_guard lock(projection_states->current_monitor.mutex);
      return projection_states->current_monitor.name;
    };
  keep_console_fitted(app, std::move(projection_monitor));
  set_taskbar_icon(app);
  // Closing the main window closes the projection window too.
  if (auto main = app.get_window("main")) {
    shell::App* handle = &app;
    main->on_close_requested([handle] {
      if (auto projection = handle->get_window("projection")) projection->request_close();
    });
  }
  // The projection handshake: `projection-painted`, then `projection-ready`; what they and the monitor
  // watch do to the window runs on the projection lane, in order with the commands.
  if (auto projection_states = states.get<projection::ProjectionStates>()) {
    const auto p = projection::projection_for(app, projection_states, projection_lane_of(&command_lanes()));
    projection::register_projection_listeners(p);
    projection::watch_projection_monitor(p);
  }
  // The console has been reading meanwhile; a damaged file ends start-up as any other database failure.
  if (checked.valid())
    if (Status s = checked.get(); !s)
      return stop_start_up(app, err(fmt::format("Erro ao verificar o banco de dados: {}", s.error())));
  return ok_status();
}

}  // namespace tessivo
