// The command table: each command's name, mode and the reading of its arguments in table order, then a call
// of the free function named after it.
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "api/songs_api.h"
#include "crash_report/action_log.h"
#include "crash_report/crash_file.h"
#include "crash_report/platform.h"
#include "crash_report/send_crash_report.h"
#include "feedback/feedback.h"
#include "support/build_settings.h"
#include "telemetry/held_events.h"
#include "telemetry/telemetry.h"
#include "telemetry/webhook.h"
#include "db/search.h"
#include "images/backgrounds.h"
#include "images/images.h"
#include "images/picture_copy.h"
#include "lib/projection/control.h"
#include "lib/projection/monitors.h"
#include "lib/projection/picture.h"
#include "lib/projection/prepare.h"
#include "lib/projection/project.h"
#include "lib/projection/states.h"
#include "updater/commands.h"
#include "updater/download.h"
#include "audio_cache/audio_cache.h"
#include "lib/db_commands.h"
#include "sync/catalogue_sync.h"
#include "sync/setlist_import.h"
#include "lib/command_rows.h"
#include "lib/dispatcher.h"
#include "lib/plugin_commands.h"
#include "lib/read_file.h"

namespace tessivo {

namespace {

// Short names for the lane column of the table below. A command's lane decides which other
// commands it runs in order with, so moving a row to another lane can change that order.
constexpr auto projection_lane = Lane::projection;
constexpr auto database_lane = Lane::database;
constexpr auto files_lane = Lane::files;
constexpr auto log_lane = Lane::log;
constexpr auto task = Lane::task;

// Database and settings commands.

Result<Json> cmd_init_database(const CommandArgs& a) {
  // The state is found by its type; the text only names the field in the error when that state is
  // not managed. The shared pointer keeps the state alive until the command returns.
  TRY_ARG(db, a.state<DbState>("dbState"));
  return answer(init_database(*db));
}

// Arguments are read line by line and the first bad one answers at once, so the order of the lines
// decides which error a page sees: with both title and content missing, it names title. Nothing is
// written until all of them have been read.
Result<Json> cmd_add_song(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(title, a.text("title"));
  TRY_ARG(content, a.text("content"));
  TRY_ARG(collection, a.text("collectionName"));
  TRY_ARG(number, a.opt_i64("number"));
  return answer(add_song(*db, title, content, collection, number));
}

// The title comes under `newTitle` here but under `title` in add_song; a page that sends the wrong
// one gets a missing key error. A missing or null number is passed on as none.
Result<Json> cmd_update_song(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(id, a.i64("id"));
  TRY_ARG(title, a.text("newTitle"));
  TRY_ARG(content, a.text("content"));
  TRY_ARG(collection, a.text("collectionName"));
  TRY_ARG(number, a.opt_i64("number"));
  return answer(update_song(*db, id, title, content, collection, number));
}

Result<Json> cmd_delete_song(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(id, a.i64("id"));
  return answer(delete_song(*db, id));
}

Result<Json> cmd_save_setting(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(key, a.text("key"));
  TRY_ARG(value, a.text("value"));
  return answer(save_setting(*db, key, value));
}

Result<Json> cmd_get_last_sync_time(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  return answer(get_last_sync_time(*db));
}

Result<Json> cmd_get_auto_sync_enabled(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  return answer(get_auto_sync_enabled(*db));
}

Result<Json> cmd_set_auto_sync_enabled(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  // Only a JSON boolean will do: the text "true" is refused, although the setting itself is stored
  // as text.
  TRY_ARG(enabled, a.boolean("enabled"));
  return answer(set_auto_sync_enabled(*db, enabled));
}

Result<Json> cmd_search_songs(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(query, a.text("query"));
  TRY_ARG(category, a.text("category"));
  // A missing limit or offset goes on as none, with no default filled in here. A negative one,
  // such as -1, is refused before the search starts.
  TRY_ARG(limit, a.opt_u32("limit"));
  TRY_ARG(offset, a.opt_u32("offset"));
  return answer(search_songs(*db, query, category, limit, offset));
}

// Catalogue sync, setlist import and the audio cache: they wait on the network, so they run as tasks.

Result<Json> cmd_sync_songs_cmd(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  return answer(sync::sync_songs_cmd(*db, api::songs_api_from_build()));
}

Result<Json> cmd_import_setlist(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(setlist_id, a.text("setlistId"));
  return answer(sync::import_setlist(*db, api::songs_api_from_build(), setlist_id));
}

Result<Json> cmd_get_cached_audio_path(const CommandArgs& a) {
  TRY_ARG(url, a.text("audioUrl"));
  return answer(get_cached_audio_path(url));
}

Result<Json> cmd_download_audio(const CommandArgs& a) {
  TRY_ARG(url, a.text("audioUrl"));
  return answer(download_audio(url));
}

// Projection.

// The steps a command leaves for later (fallbacks) run on the lane it runs on.
Result<projection::Projection> projection_handle(const CommandArgs& a) {
  // Projection commands that act on the window start here: the shell, the shared states and the
  // command's lane are bound into one Projection. lanes() is null when a command is run directly,
  // and that null is handed to projection_lane_of as it is.
  auto states = a.state<projection::ProjectionStates>("appHandle");
  if (!states) return std::move(states).take_error();
  return projection::projection_for(a.app(), *states, projection_lane_of(a.lanes()));
}

// The monitor is written on the database lane, in order with the other database commands: the slide
// never waits for the connection.
projection::PersistMonitor persist_on_database_lane(const CommandArgs& a, std::shared_ptr<DbState> db) {
  // The pointer is taken out of `a` first because the returned function may run after the
  // command's arguments are gone. It is a plain pointer, so the lanes must outlive that function,
  // while `db` is captured as a shared pointer and keeps its state alive.
  CommandLanes* lanes = a.lanes();
  return [lanes, db](const std::string& monitor) {
    // Without lanes there is no queue to post to, so the write happens at once in the caller.
    if (!lanes) return projection::persist_last_monitor(*db, monitor);
    // The monitor name is copied into the job: it is only a reference here and may be gone when
    // the lane gets to it.
    lanes->database.post([db, monitor] { projection::persist_last_monitor(*db, monitor); });
  };
}

Result<Json> cmd_project_slide(const CommandArgs& a) {
  TRY_ARG(p, projection_handle(a));
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(args, projection::read_project_slide_args(a));
  // A monitor write asked for through the callback is only queued when there are lanes, so the
  // null answer below says nothing about whether it succeeded.
  projection::project_slide_with(p, args.monitor, std::move(args.slide), persist_on_database_lane(a, db));
  return Json(nullptr);
}

Result<Json> cmd_prepare_slides(const CommandArgs& a) {
  TRY_ARG(p, projection_handle(a));
  // With `required` set, raw never gives an empty optional, so `*value` below needs no test. A
  // JSON null still gets through and is left to read_prepared_slides.
  TRY_ARG(value, a.raw("slides", true));
  Result<std::vector<projection::SlidePayload>> slides = projection::read_prepared_slides(*value);
  // read_prepared_slides gives a bare reason, without key or command, so the usual "invalid args"
  // frame is added here.
  if (!slides) return err(a.invalid("slides", slides.error()));
  projection::prepare_slides(p, *slides);
  return Json(nullptr);
}

Result<Json> cmd_project_image(const CommandArgs& a) {
  TRY_ARG(p, projection_handle(a));
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(path, a.text("path"));
  TRY_ARG(monitor, a.text("monitor"));
  if (Status shown = projection::project_image(p, path, monitor, persist_on_database_lane(a, db)); !shown)
    return answer(std::move(shown));
  return Json(nullptr);
}

Result<Json> cmd_get_current_slide(const CommandArgs& a) {
  // Needs just the stored slide, so it takes the states directly and builds no Projection. An
  // unmanaged state is therefore reported under the field `state`, not `appHandle`.
  TRY_ARG(states, a.state<projection::ProjectionStates>("state"));
  return projection::get_current_slide(states->current_slide);
}

Result<Json> cmd_close_projection(const CommandArgs& a) {
  TRY_ARG(p, projection_handle(a));
  return answer(projection::close_projection(p));
}

Result<Json> cmd_reset_projection_window(const CommandArgs& a) {
  TRY_ARG(p, projection_handle(a));
  return answer(projection::reset_projection_window(p));
}

Result<Json> cmd_prewarm_projection(const CommandArgs&) { return answer(projection::prewarm_projection()); }

Result<Json> cmd_get_monitors(const CommandArgs& a) { return Json(projection::get_monitors(a.app())); }

// Image library and backgrounds.

Result<Json> cmd_list_images(const CommandArgs&) { return answer(images::list_images()); }

Result<Json> cmd_import_images(const CommandArgs& a) {
  // One entry that is not text refuses the whole list before any file is imported.
  TRY_ARG(paths, a.texts("paths"));
  return answer(images::import_images(paths));
}

Result<Json> cmd_delete_image(const CommandArgs& a) {
  TRY_ARG(filename, a.text("filename"));
  return answer(images::delete_image(filename));
}

// The projection's own requests are the wall's; a page names the use of the others ("list" when it does not).
Result<images::CopyUse> copy_use(const CommandArgs& a) {
  // The label is tested before `use` is read, so a wrong `use` from the projection window is
  // ignored and not reported.
  if (a.request().window_label == projection::kProjectionLabel) return images::CopyUse::wall;
  TRY_ARG(use, a.opt_text("use"));
  // Missing and null both mean list. The names are compared exactly, so "Wall" is refused with
  // "invalid args `use` for command `picture_copy`: expected one of wall, view, list".
  if (!use || *use == "list") return images::CopyUse::list;
  if (*use == "view") return images::CopyUse::view;
  if (*use == "wall") return images::CopyUse::wall;
  return err(a.invalid("use", "expected one of wall, view, list"));
}

// Answers through `respond` instead of a return value, so each way out must call it once or hand
// it on. A path that returned without doing so would leave the page with no answer.
void start_picture_copy(const CommandArgs& a, Responder respond) {
  // TRY_ARG returns an error from the function around it, which this void function cannot do. The
  // lambda, called on the spot, gives the macro a Result to return and gathers the four values in
  // a tuple.
  auto read = [&a]() -> Result<std::tuple<std::string, int64_t, int64_t, images::CopyUse>> {
    TRY_ARG(path, a.text("path"));
    TRY_ARG(width, a.i64("width"));
    TRY_ARG(height, a.i64("height"));
    TRY_ARG(use, copy_use(a));
    return std::tuple{path, width, height, use};
  }();
  if (!read) return respond(std::move(read).take_error());
  // These names refer into `read`, which ends with this function. The callback below must
  // therefore not capture them, nor `a`: it takes a copy of `respond` alone and can run after the
  // return.
  const auto& [path, width, height, use] = *read;
  // What a page may name is what it may read: the web engine's profile is no picture of ours.
  if (auto refused = refuse_page_path(path, page_file_scopes(a.request().window_label))) {
    // The last part of the path, x.png for /a/b/x.png. It serves the text for a missing picture;
    // the text for a path outside the folder quotes the path in full.
    const std::string name = std::filesystem::path(path).filename().string();
    if (refused->why == FileRefused::Why::invalid) return respond(err("Caminho inválido: contém o caractere NUL"));
    if (refused->why == FileRefused::Why::missing) return respond(err(fmt::format("Imagem não encontrada: {}", name)));
    return respond(err(fmt::format("Imagem fora da pasta de dados: {}", path)));
  }
  images::picture_copy_then(path, width, height, use, [respond](Result<std::filesystem::path> copy) {
    if (!copy) return respond(std::move(copy).take_error());
    respond(Json(copy->string()));
  });
}

Result<Json> cmd_save_projection_background(const CommandArgs& a) {
  TRY_ARG(path, a.text("path"));
  return answer(images::save_projection_background(path));
}

Result<Json> cmd_save_clock_background(const CommandArgs& a) {
  TRY_ARG(path, a.text("path"));
  return answer(images::save_clock_background(path));
}

Result<Json> cmd_delete_clock_background(const CommandArgs&) { return answer(images::delete_clock_background()); }

// Updates and diagnostics.

updater::EmitEvent emit_through(shell::App& app) {
  // Holds the shell by reference, so the returned function must not outlive it. The updater
  // reports its events through this function and needs to know nothing of the shell.
  return [&app](const std::string& event, const Json& payload) { app.emit(event, payload); };
}

Result<Json> cmd_download_and_replace_exe(const CommandArgs& a) {
  TRY_ARG(url, a.text("url"));
  // Both addresses are required: without `signatureUrl` the command fails here, before any
  // download begins.
  TRY_ARG(signature_url, a.text("signatureUrl"));
  return answer(updater::download_and_replace_exe(updater::updater_settings(), url, signature_url, emit_through(a.app())));
}

Result<Json> cmd_download_dmg(const CommandArgs& a) {
  TRY_ARG(url, a.text("url"));
  TRY_ARG(signature_url, a.text("signatureUrl"));
  return answer(updater::download_dmg(updater::updater_settings(), url, signature_url, emit_through(a.app())));
}

Result<Json> cmd_mount_and_open_dmg(const CommandArgs& a) {
  TRY_ARG(path, a.text("path"));
  return answer(updater::mount_and_open_dmg(path));
}

Result<Json> cmd_launch_and_exit(const CommandArgs& a) {
  // Read before the held events are written, so a call without a path leaves them held. The result
  // of that write is dropped, and a failure there does not stop the launch.
  TRY_ARG(exe_path, a.text("exePath"));
  // The process ends inside: usage events still held go into the queue table first.
  (void)write_held_events(held_events());
  return answer(updater::launch_and_exit(updater::updater_settings(), exe_path));
}

Result<Json> cmd_cleanup_old_exe(const CommandArgs&) { return updater::cleanup_old_exe(updater::updater_settings()); }

Result<Json> cmd_get_platform(const CommandArgs&) { return Json(get_platform()); }

Result<Json> cmd_log_action(const CommandArgs& a) {
  TRY_ARG(log, a.state<ActionLogState>("actionLogState"));
  // Views into the request, so a long text is not copied on its way to the log. They end with the
  // request: log_action must copy whatever it keeps.
  TRY_ARG(action, a.text_view("action"));
  TRY_ARG(details, a.opt_text_view("details"));
  return answer(log_action(*log, action, details));
}

Result<Json> cmd_report_boot_error(const CommandArgs& a) {
  TRY_ARG(log, a.state<ActionLogState>("actionLogState"));
  TRY_ARG(phase, a.text("phase"));
  TRY_ARG(message, a.text("message"));
  TRY_ARG(stack, a.opt_text("stack"));
  return answer(report_boot_error(*log, std::move(phase), std::move(message), std::move(stack)));
}

Result<Json> cmd_check_crash_report(const CommandArgs&) {
  auto r = check_crash_report();
  if (!r) return std::move(r).take_error();
  // Having no report is not an error: an empty optional is answered as JSON null.
  return or_null(*r);
}

Result<Json> cmd_send_crash_report(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  return answer(send_crash_report(*db, webhook_settings()));
}

Result<Json> cmd_dismiss_crash_report(const CommandArgs&) { return answer(dismiss_crash_report()); }

Result<Json> cmd_track_event(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(event_type, a.text("eventType"));
  // The payload must be text that the page has already serialized. An object sent as it is fails
  // with "invalid type: map, expected a string".
  TRY_ARG(payload, a.opt_text("payload"));
  // Answered once held: the row is written with others when the database lane is quiet.
  if (Status held = hold_event(held_events(), std::move(db), std::move(event_type), std::move(payload)); !held)
    return std::move(held).take_error();
  return Json(nullptr);
}

Result<Json> cmd_flush_telemetry(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  return answer(flush_telemetry(*db, webhook_settings()));
}

Result<Json> cmd_send_feedback(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(name, a.text("name"));
  TRY_ARG(message, a.text("message"));
  return answer(send_feedback(*db, webhook_settings(), std::move(name), std::move(message)));
}

Result<Json> cmd_check_connectivity(const CommandArgs&) {
  // The address comes from the build settings and not from the page, whose arguments are not
  // looked at.
  return Json(check_connectivity(std::string(build_settings().connectivity_url)));
}

const std::vector<CommandEntry>& table() {
  // A row holds the name a page sends as `cmd`, the lane, and the function that returns the
  // answer. picture_copy has a null there and a starter in fourth place, which answers later
  // through its Responder, so code that walks the rows must test for the null before it calls.
  static const std::vector<CommandEntry> entries = {
      {"init_database", database_lane, cmd_init_database},
      {"add_song", database_lane, cmd_add_song},
      {"update_song", database_lane, cmd_update_song},
      {"delete_song", database_lane, cmd_delete_song},
      {"save_setting", database_lane, cmd_save_setting},
      {"get_last_sync_time", database_lane, cmd_get_last_sync_time},
      {"get_auto_sync_enabled", database_lane, cmd_get_auto_sync_enabled},
      {"set_auto_sync_enabled", database_lane, cmd_set_auto_sync_enabled},
      {"search_songs", database_lane, cmd_search_songs},
      {"sync_songs_cmd", task, cmd_sync_songs_cmd},
      {"import_setlist", task, cmd_import_setlist},
      {"get_cached_audio_path", task, cmd_get_cached_audio_path},
      {"download_audio", task, cmd_download_audio},
      {"project_slide", projection_lane, cmd_project_slide},
      {"prepare_slides", projection_lane, cmd_prepare_slides},
      {"project_image", projection_lane, cmd_project_image},
      {"get_current_slide", projection_lane, cmd_get_current_slide},
      {"close_projection", projection_lane, cmd_close_projection},
      {"reset_projection_window", projection_lane, cmd_reset_projection_window},
      {"prewarm_projection", projection_lane, cmd_prewarm_projection},
      {"get_monitors", projection_lane, cmd_get_monitors},
      {"list_images", files_lane, cmd_list_images},
      {"import_images", task, cmd_import_images},
      {"delete_image", files_lane, cmd_delete_image},
      {"picture_copy", Lane::pictures, nullptr, start_picture_copy},
      {"save_projection_background", files_lane, cmd_save_projection_background},
      {"save_clock_background", files_lane, cmd_save_clock_background},
      {"delete_clock_background", files_lane, cmd_delete_clock_background},
      {"download_and_replace_exe", task, cmd_download_and_replace_exe},
      {"download_dmg", task, cmd_download_dmg},
      {"mount_and_open_dmg", files_lane, cmd_mount_and_open_dmg},
      {"launch_and_exit", files_lane, cmd_launch_and_exit},
      {"cleanup_old_exe", files_lane, cmd_cleanup_old_exe},
      {"get_platform", files_lane, cmd_get_platform},
      {"track_event", log_lane, cmd_track_event},
      {"flush_telemetry", task, cmd_flush_telemetry},
      {"log_action", log_lane, cmd_log_action},
      {"report_boot_error", log_lane, cmd_report_boot_error},
      {"check_crash_report", log_lane, cmd_check_crash_report},
      {"send_crash_report", task, cmd_send_crash_report},
      {"dismiss_crash_report", log_lane, cmd_dismiss_crash_report},
      {"send_feedback", task, cmd_send_feedback},
      {"check_connectivity", task, cmd_check_connectivity},
  };
  // The program's own rows come first and the plugin commands follow in their given order. This
  // list is initialized after `entries`, which it copies, so the two statics must stay in this
  // order.
  static const std::vector<CommandEntry> all = [] {
    std::vector<CommandEntry> out = entries;
    for (const auto& e : plugin_commands()) out.push_back(e);
    return out;
  }();
  return all;
}

}  // namespace

// The span looks into the static list of table(), which is built on the first call and not changed
// afterwards, so callers may keep it while the program runs.
std::span<const CommandEntry> command_table() { return table(); }

}  // namespace tessivo
