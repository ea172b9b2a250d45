/*
 * Builds small folder trees under a temporary data home, runs the sweep or the temporary-file
 * calls on them, and checks what is left on disk. The sweep tests turn on a file's name, folder,
 * age against a start time, and lock, so files are backdated and one writer is kept alive through
 * the sweep. The temporary-file tests go through create, write and commit in that order, since
 * each step needs the handle from the first. The last one swaps in recording system calls, which
 * share globals, to check the order in which the disk is asked to act.
 */
#include "start/stale_temporaries.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_file.h"
#include "unit/db/db_test_support.h"

using namespace tessivo;
namespace fs = std::filesystem;

namespace {

// Taken once as the program loads, so it lies before both start times used below: a minute ago and
// now.
const auto kHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);

fs::path old_file(const fs::path& path) {
  tessivo::testing::write_file(path, "partial");
  // Has to follow the write, which would set the time back to the present.
  fs::last_write_time(path, kHourAgo);
  return path;
}

}  // namespace

TEST(StaleTemporaries, OnlyOursOnlyStaleOnlyUnlocked) {
  tessivo::testing::TempDataHome home;
  const fs::path data = home.data_dir();
  // Sits between the two ages: files from an hour ago fall before it, while one written during the
  // test falls after it. The minute leaves room for coarse file timestamps.
  const auto started = fs::file_time_type::clock::now() - std::chrono::minutes(1);

  struct Entry {
    fs::path path;
    bool removed;
  };
  // Building the list also creates the files, as old_file writes its path before returning it. All
  // share the same age, so name and folder alone decide between true and false.
  const std::vector<Entry> entries = {
      {old_file(data / "crash_report.json.Ab12Zx"), true},  // a report write cut short
      {old_file(data / ".clock-bg-0b7f5e8e-4a1c-4d2e-9f00-1234567890ab.tmp"), true},
      {old_file(data / "zorvane.db.partial"), true},
      {old_file(data / "audio_cache" / ".ba7816bf8f01cfea.mp3.0b7f5e8e-4a1c-4d2e-9f00-1234567890ab.part"), true},
      {old_file(data / "images" / ".0b7f5e8e-4a1c-4d2e-9f00-1234567890ab.part"), true},
      {old_file(data / "backgrounds" / ".0b7f5e8e-4a1c-4d2e-9f00-1234567890ab.part"), true},
      {old_file(data / "cache" / "pictures" / ".0b7f5e8e-4a1c-4d2e-9f00-1234567890ab.part"), true},  // a copy cut short
      // Not temporaries, or not ours.
      {old_file(data / "crash_report.json"), false},
      {old_file(data / "zorvane.db"), false},
      {old_file(data / "clock-bg.jpg"), false},
      {old_file(data / "audio_cache" / "ba7816bf8f01cfea.mp3"), false},
      {old_file(data / "images" / "a.png"), false},
      {old_file(data / "cache" / "pictures" / "a.png.5-1.512x512.jpg"), false},
      {old_file(data / "images" / ".escondida.png"), false},
      {old_file(data / "notas.part"), false},
      {old_file(data / "webkit" / ".cache.part"), false},
  };
  // Written since this start: another instance's, or ours.
  tessivo::testing::write_file(data / "crash_report.json.Fresh1", "new");
  // Old, but its writer is alive and holds it.
  auto live = create_temp_file(data / "images" / ".1b7f5e8e-4a1c-4d2e-9f00-1234567890ab.part");
  ASSERT_TRUE(live.ok()) << live.error();
  // Backdated like the others, so age cannot be what spares it; live still holds its descriptor
  // open during the sweep.
  fs::last_write_time(live->path, kHourAgo);
  // The same left by a writer that died: its lock went with it.
  auto dead = create_temp_file(data / "audio_cache" / ".dead.mp3.part");
  ASSERT_TRUE(dead.ok());
  ::close(dead->fd);
  fs::last_write_time(dead->path, kHourAgo);
  // A link under our pattern is not followed nor removed.
  const fs::path outside = old_file(home.root() / "outside.txt");
  fs::create_symlink(outside, data / "crash_report.json.link");
  fs::last_write_time(data / "crash_report.json.link", kHourAgo);

  // Seven entries marked true plus the dead writer's file make 8. Counting as well as looking
  // catches a removal the list does not name.
  EXPECT_EQ(sweep_stale_temporaries(data, started), 8u);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(e.path), !e.removed) << e.path;
  EXPECT_TRUE(fs::exists(data / "crash_report.json.Fresh1"));
  EXPECT_TRUE(fs::exists(live->path)) << "a live writer's file stays";
  EXPECT_FALSE(fs::exists(dead->path));
  // is_symlink looks at the entry itself, where exists would follow it and answer for outside.txt.
  EXPECT_TRUE(fs::is_symlink(data / "crash_report.json.link"));
  EXPECT_TRUE(fs::exists(outside));

  // Commit moves the temporary name to b.png, so it would fail had the sweep taken that name away.
  ASSERT_TRUE(commit_temp_file(*live, data / "images" / "b.png").ok()) << "the live writer still finishes";
  EXPECT_TRUE(fs::exists(data / "images" / "b.png"));
}

// A folder of ours replaced by a link: what lies where it leads is not the sweep's, whatever its name.
TEST(StaleTemporaries, NothingIsRemovedThroughALinkedFolder) {
  tessivo::testing::TempDataHome home;
  const fs::path data = home.data_dir();
  const fs::path elsewhere = home.root() / "alheia";
  const fs::path theirs = old_file(elsewhere / ".0b7f5e8e-4a1c-4d2e-9f00-1234567890ab.part");
  fs::create_directories(data / "cache");
  fs::create_directory_symlink(elsewhere, data / "images");
  fs::create_directory_symlink(elsewhere, data / "cache" / "pictures");
  fs::create_directory_symlink(elsewhere, data / "audio_cache");
  // With the start set to now, the hour-old file is stale and its name matches; being reached
  // through links is what keeps the count at 0.
  EXPECT_EQ(sweep_stale_temporaries(data, fs::file_time_type::clock::now()), 0u);
  EXPECT_TRUE(fs::exists(theirs));
  // Deletes the link and not its target. It also leaves cache empty, which fs::remove needs before
  // it can delete that folder below.
  fs::remove(data / "cache" / "pictures");
  fs::create_directory_symlink(elsewhere, data / "linked-cache");
  fs::remove(data / "cache");
  fs::create_directory_symlink(data / "linked-cache", data / "cache");  // the link one folder up
  EXPECT_EQ(sweep_stale_temporaries(data, fs::file_time_type::clock::now()), 0u);
  EXPECT_TRUE(fs::exists(theirs));
}

TEST(StaleTemporaries, MissingFoldersAreNoError) {
  tessivo::testing::TempDataHome home;
  // The test puts nothing under the data folder, so a sweep that threw on an absent folder would
  // fail here.
  EXPECT_EQ(sweep_stale_temporaries(home.data_dir(), fs::file_time_type::clock::now()), 0u);
}

TEST(TempFile, CreatedNewNeverThroughALinkAndRenamedWhole) {
  tessivo::testing::TempDataHome home;
  const fs::path dir = home.root();
  const fs::path outside = old_file(dir / "elsewhere.txt");
  fs::create_symlink(outside, dir / ".planted.part");
  tessivo::testing::write_file(dir / ".taken.part", "someone's");
  // Both names are already taken, one by a link and one by a file. Creation must refuse them
  // rather than open what is there; the unchanged texts read back below show that nothing was
  // truncated or written through.
  EXPECT_FALSE(create_temp_file(dir / ".planted.part").ok());
  EXPECT_FALSE(create_temp_file(dir / ".taken.part").ok());
  EXPECT_EQ(tessivo::testing::read_file(outside), "partial");
  EXPECT_EQ(tessivo::testing::read_file(dir / ".taken.part"), "someone's");

  auto temp = create_temp_file(dir / ".new.part");
  ASSERT_TRUE(temp.ok()) << temp.error();
  ASSERT_TRUE(write_temp_file(*temp, "whole").ok());
  ASSERT_TRUE(commit_temp_file(*temp, dir / "final.png").ok());
  EXPECT_EQ(tessivo::testing::read_file(dir / "final.png"), "whole");
  EXPECT_FALSE(fs::exists(dir / ".new.part"));
}

namespace {

// What the writer asked of the system, in order; the calls themselves go through.
std::vector<std::string> g_calls;
// No real descriptor is -1, so until a folder is opened an fsync counts as the file's.
int g_folder_fd = -1;
fs::path g_folder;

// The initializers are positional: write, fsync, rename, link, open folder. Link passes straight
// through unrecorded, so a commit made that way would leave no rename in the list.
const FileCalls kRecordingCalls{
    [](int fd, const void* data, size_t size) {
      g_calls.push_back("write");
      return ::write(fd, data, size);
    },
    [](int fd) {
      // Tells folder from file by the descriptor that the folder opener below stored, so the
      // folder must be opened through this same table.
      g_calls.push_back(fd == g_folder_fd ? "fsync folder " + g_folder.filename().string() : "fsync file");
      return ::fsync(fd);
    },
    [](const char* from, const char* to) {
      g_calls.push_back("rename to " + fs::path(to).filename().string());
      return std::rename(from, to);
    },
    system_file_calls().link,
    [](const char* path) {
      g_folder = path;
      return g_folder_fd = system_file_calls().open_folder(path);
    },
};

}  // namespace

TEST(TempFile, OnTheDiskBeforeItsRenameAndTheRenameAfter) {
  tessivo::testing::TempDataHome home;
  const fs::path dir = home.root() / "imagens";
  fs::create_directories(dir);
  g_calls.clear();
  // The table is given here alone, yet the write and commit below are recorded too: the handle
  // carries it along.
  auto temp = create_temp_file(dir / ".new.part", 0644, kRecordingCalls);
  ASSERT_TRUE(temp.ok()) << temp.error();
  ASSERT_TRUE(write_temp_file(*temp, "whole").ok());
  ASSERT_TRUE(commit_temp_file(*temp, dir / "final.png").ok());
  // The content is flushed before the final name points to it, so a crash cannot leave final.png
  // naming unwritten data. The folder's fsync comes last because the rename is a change to the
  // folder.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"write", "fsync file", "rename to final.png", "fsync folder imagens"}));
  EXPECT_EQ(tessivo::testing::read_file(dir / "final.png"), "whole");
}
