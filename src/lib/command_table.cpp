// The command table: each command's name, mode and the reading of its arguments in table order, then a call
// of the free function named after it. A command whose subsystem is not built yet is simply not here.
#include <vector>

#include "api/songs_api.h"
#include "audio_cache/audio_cache.h"
#include "lib/db_commands.h"
#include "sync/catalogue_sync.h"
#include "sync/setlist_import.h"
#include "lib/dispatcher.h"

namespace tessivo {

namespace {

// Takes the value of a Result or answers its error from the enclosing command.
#define TRY_ARG(name, expr)                          \
  auto name##_result = (expr);                       \
  if (!name##_result) return std::move(name##_result).take_error(); \
  auto name = std::move(*name##_result)

template <class T>
Result<Json> answer(Result<T> r) {
  if (!r) return std::move(r).take_error();
  if constexpr (std::is_same_v<T, Unit>)
    return Json(nullptr);
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return *r ? Json(**r) : Json(nullptr);
  else
    return Json(std::move(*r));
}

constexpr auto sync = CommandMode::sync;
constexpr auto async = CommandMode::async;

// Database and settings commands.

Result<Json> cmd_init_database(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  return answer(init_database(*db));
}

Result<Json> cmd_add_song(const CommandArgs& a) {
  TRY_ARG(db, a.state<DbState>("dbState"));
  TRY_ARG(title, a.text("title"));
  TRY_ARG(content, a.text("content"));
  TRY_ARG(collection, a.text("collectionName"));
  TRY_ARG(number, a.opt_i64("number"));
  return answer(add_song(*db, title, content, collection, number));
}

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
  TRY_ARG(enabled, a.boolean("enabled"));
  return answer(set_auto_sync_enabled(*db, enabled));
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

const std::vector<CommandEntry>& table() {
  static const std::vector<CommandEntry> entries = {
      {"init_database", sync, cmd_init_database},
      {"add_song", sync, cmd_add_song},
      {"update_song", sync, cmd_update_song},
      {"delete_song", sync, cmd_delete_song},
      {"save_setting", sync, cmd_save_setting},
      {"get_last_sync_time", sync, cmd_get_last_sync_time},
      {"get_auto_sync_enabled", sync, cmd_get_auto_sync_enabled},
      {"set_auto_sync_enabled", sync, cmd_set_auto_sync_enabled},
      {"sync_songs_cmd", async, cmd_sync_songs_cmd},
      {"import_setlist", async, cmd_import_setlist},
      {"get_cached_audio_path", async, cmd_get_cached_audio_path},
      {"download_audio", async, cmd_download_audio},
  };
  return entries;
}

}  // namespace

std::span<const CommandEntry> command_table() { return table(); }

}  // namespace tessivo
