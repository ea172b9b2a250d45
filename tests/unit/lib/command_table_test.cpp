#include <map>
#include <string>

#include <gtest/gtest.h>

#include "lib/dispatcher.h"

using namespace tessivo;

// Every command of the pages, with the mode it runs in: the commands that wait on the network or the disk
// run as tasks, everything else on the command thread.
TEST(CommandTable, EveryCommandWithItsMode) {
  const std::map<std::string, CommandMode> expected = {
      {"init_database", CommandMode::sync},        {"search_songs", CommandMode::sync},
      {"add_song", CommandMode::sync},             {"update_song", CommandMode::sync},
      {"delete_song", CommandMode::sync},          {"save_setting", CommandMode::sync},
      {"get_last_sync_time", CommandMode::sync},   {"get_auto_sync_enabled", CommandMode::sync},
      {"set_auto_sync_enabled", CommandMode::sync}, {"sync_songs_cmd", CommandMode::async},
      {"import_setlist", CommandMode::async},      {"get_cached_audio_path", CommandMode::async},
      {"download_audio", CommandMode::async},      {"project_slide", CommandMode::sync},
      {"project_image", CommandMode::sync},        {"get_current_slide", CommandMode::sync},
      {"close_projection", CommandMode::sync},     {"reset_projection_window", CommandMode::sync},
      {"prewarm_projection", CommandMode::sync},   {"get_monitors", CommandMode::sync},
      {"list_images", CommandMode::sync},          {"import_images", CommandMode::async},
      {"delete_image", CommandMode::sync},         {"save_projection_background", CommandMode::sync},
      {"save_clock_background", CommandMode::sync}, {"delete_clock_background", CommandMode::sync},
      {"download_and_replace_exe", CommandMode::async}, {"download_dmg", CommandMode::async},
      {"mount_and_open_dmg", CommandMode::sync},   {"launch_and_exit", CommandMode::sync},
      {"cleanup_old_exe", CommandMode::sync},      {"get_platform", CommandMode::sync},
      {"track_event", CommandMode::sync},          {"flush_telemetry", CommandMode::async},
      {"log_action", CommandMode::sync},           {"report_boot_error", CommandMode::sync},
      {"check_crash_report", CommandMode::sync},   {"send_crash_report", CommandMode::async},
      {"dismiss_crash_report", CommandMode::sync}, {"send_feedback", CommandMode::async},
      {"check_connectivity", CommandMode::async},
  };
  std::map<std::string, CommandMode> actual;
  for (const auto& e : command_table()) EXPECT_TRUE(actual.emplace(std::string(e.name), e.mode).second) << e.name;
  EXPECT_EQ(actual, expected);
}
