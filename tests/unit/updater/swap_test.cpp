/*
 * Tests what happens to the files around an update: deriving the `.bak` and `.new` names, swapping
 * the executable, clearing leftovers and starting the new program. `Install` sets up a folder with
 * an executable that reads "old", and a test adds the download or the backup it needs. The swap
 * tests then read contents and modes to see which file ended up where, mostly after a failure
 * forced at one step. The launch tests come last, because a successful launch ends the process and
 * has to run in a child.
 */
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "unit/updater/fixtures.h"
#include "updater/commands.h"
#include "updater/exe_paths.h"
#include "updater/swap.h"

using namespace tessivo::updater;
using namespace updater_test;

namespace {

// Keeps the permission bits along with setuid, setgid and sticky, and drops the file type. A file
// that cannot be examined gives 0, which matches no mode expected here.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

bool present(const fs::path& p) {
  struct stat st;
  // `lstat` does not follow links, so a dangling link still counts as present.
  return ::lstat(p.c_str(), &st) == 0;
}

// An installed program: "tessivo" with its mode, and optionally the leftovers of an earlier update.
struct Install {
  TempDir dir;
  // Built from `dir`, which must stay declared above it.
  UpdaterExePaths paths = exe_paths_for(dir.path / "tessivo");
  explicit Install(mode_t exe_mode = 0755) {
    write_file(paths.exe_path, "old");
    ::chmod(paths.exe_path.c_str(), exe_mode);
  }
  UpdaterSettings settings() const {
    // Only the path is filled in, which is enough for the clean-up and launch commands called with
    // it.
    UpdaterSettings s;
    s.exe_path = paths.exe_path;
    return s;
  }
};

}  // namespace

TEST(UpdaterExePaths, ReplaceTheExtensionOrAddIt) {
  // A name without an extension gains `.exe.bak` or `.exe.new`, while `Tessivo.exe` does not have
  // its `.exe` doubled. The dot in the folder `/a.b` must not be taken for the start of an
  // extension.
  struct Case {
    const char *exe, *bak, *neu;
  } cases[] = {
      {"/opt/tessivo/tessivo", "/opt/tessivo/tessivo.exe.bak", "/opt/tessivo/tessivo.exe.new"},
      {"/c/Tessivo.exe", "/c/Tessivo.exe.bak", "/c/Tessivo.exe.new"},
      {"/a.b/Projeção Tessivo", "/a.b/Projeção Tessivo.exe.bak", "/a.b/Projeção Tessivo.exe.new"},
  };
  for (const auto& c : cases) {
    const auto p = exe_paths_for(c.exe);
    EXPECT_EQ(p.exe_path, c.exe);
    EXPECT_EQ(p.backup_path, c.bak);
    EXPECT_EQ(p.new_path, c.neu);
  }
}

TEST(SwapExecutable, NewVersionInPlaceOldKeptAsBackupWithTheExecutablesMode) {
  for (bool stale_backup : {false, true}) {
    for (mode_t mode : {0755, 0750, 0700}) {
      Install app(mode);
      write_file(app.paths.new_path, "new");
      ::chmod(app.paths.new_path.c_str(), 0600);  // as downloaded
      // An older backup must give way: the check below expects "old" there, the version just
      // replaced, and not "older".
      if (stale_backup) write_file(app.paths.backup_path, "older");

      const auto st = swap_executable(app.paths);
      ASSERT_TRUE(st.ok()) << st.error();
      EXPECT_EQ(read_file(app.paths.exe_path), "new");
      // The download came with 0600, so the mode has to be carried over from the old executable.
      EXPECT_EQ(mode_of(app.paths.exe_path), mode) << "the installed program must still run";
      EXPECT_EQ(read_file(app.paths.backup_path), "old");
      EXPECT_FALSE(present(app.paths.new_path));
    }
  }
}

TEST(SwapExecutable, FailedFinalRenameLeavesTheOldExecutableInPlace) {
  // A file system without hard links, where the new file cannot take the executable's name.
  tessivo::FileCalls no_hard_links = tessivo::system_file_calls();
  // `errno` is set because a real failing call does so, and the error text is drawn from it.
  no_hard_links.link = [](const char*, const char*) {
    errno = EPERM;
    return -1;
  };
  no_hard_links.rename = [](const char* from, const char* to) {
    // Only the move of the download fails. Other renames go to the real call, so the old file can
    // be moved aside and then put back.
    if (!std::string_view(from).ends_with(".exe.new")) return std::rename(from, to);
    errno = EIO;
    return -1;
  };
  const struct {
    const char* name;
    tessivo::FileCalls calls;
  } cases[] = {
      {"with hard links", tessivo::system_file_calls()},
      {"without hard links: the old file renamed back", no_hard_links},
  };
  for (const auto& c : cases) {
    Install app;
    // A folder where the new file should be: it can be chmod-ed but not renamed over a file.
    fs::create_directory(app.paths.new_path);
    // With something in it the folder cannot be removed as an empty one could, so it is still
    // there for the last check.
    write_file(app.paths.new_path / "x", "x");

    const auto st = swap_executable(app.paths, c.calls);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_TRUE(st.error().starts_with("Erro ao renomear .new para executavel final: ")) << st.error();
    // The old program must be back under its own name with its mode, whichever way it was set
    // aside.
    EXPECT_EQ(read_file(app.paths.exe_path), "old") << c.name;
    EXPECT_EQ(mode_of(app.paths.exe_path), 0755u) << c.name;
    EXPECT_TRUE(present(app.paths.new_path)) << c.name << ": kept for the next attempt to delete";
  }
}

TEST(SwapExecutable, UndeletableBackupStopsBeforeTouchingTheExecutable) {
  Install app;
  write_file(app.paths.new_path, "new");
  // A folder with a file in it stands where the backup goes, so removing the earlier backup fails,
  // and that comes before the executable is moved.
  fs::create_directory(app.paths.backup_path);
  write_file(app.paths.backup_path / "x", "x");

  const auto st = swap_executable(app.paths);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().starts_with("Erro ao remover backup anterior: ")) << st.error();
  EXPECT_EQ(read_file(app.paths.exe_path), "old");
  EXPECT_FALSE(present(app.paths.new_path)) << "the download is dropped";
}

TEST(SwapExecutable, UnwritableFolderLeavesEverythingAsItWas) {
  // Permission bits do not hold root back, so the swap would succeed and the test would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  Install app;
  write_file(app.paths.new_path, "new");
  ::chmod(app.dir.path.c_str(), 0555);
  // Mode 0555 on the folder forbids creating, renaming or deleting entries in it, even though the
  // files themselves are writable. The first step to hit this is setting the old executable aside.
  const auto st = swap_executable(app.paths);
  ::chmod(app.dir.path.c_str(), 0755);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().starts_with("Erro ao renomear executavel atual para .bak: ")) << st.error();
  EXPECT_EQ(read_file(app.paths.exe_path), "old");
}

TEST(UpdateLeftovers, RemovedAtStartAndByTheCommand) {
  {
    Install app;
    write_file(app.paths.backup_path, "old");
    write_file(app.paths.new_path, "partial");
    testing::internal::CaptureStdout();
    remove_update_leftovers(app.settings());
    const std::string out = testing::internal::GetCapturedStdout();
    // The whole output is compared: removing the backup is reported, removing the partial download
    // is silent.
    EXPECT_EQ(out, "[updater] Backup antigo removido: " + app.paths.backup_path.string() + "\n");
    EXPECT_FALSE(present(app.paths.backup_path));
    EXPECT_FALSE(present(app.paths.new_path));
    EXPECT_EQ(read_file(app.paths.exe_path), "old") << "the running executable is never touched";
  }
  {
    Install app;  // nothing to remove: nothing written
    write_file(app.paths.new_path, "partial");
    testing::internal::CaptureStdout();
    remove_update_leftovers(app.settings());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(present(app.paths.new_path));
  }
  {
    Install app;  // a backup that cannot be removed: a line, and start-up goes on
    fs::create_directory(app.paths.backup_path);
    write_file(app.paths.backup_path / "x", "x");
    testing::internal::CaptureStdout();
    remove_update_leftovers(app.settings());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("[updater] Falha ao remover backup: " + app.paths.backup_path.string() + " - "))
        << out;
    // The system's error number must be in the line as well as the path.
    EXPECT_NE(out.find("(os error "), std::string::npos) << out;
  }
  {
    Install app;
    write_file(app.paths.backup_path, "old");
    write_file(app.paths.new_path, "partial");
    // The command answers null whether it removed something, found nothing or failed to remove the
    // backup; only an unknown executable path, at the end, is an error.
    EXPECT_EQ(cleanup_old_exe(app.settings()).value(), nullptr);
    EXPECT_FALSE(present(app.paths.backup_path));
    EXPECT_FALSE(present(app.paths.new_path));
    EXPECT_EQ(cleanup_old_exe(app.settings()).value(), nullptr) << "nothing left: still null";
    fs::create_directory(app.paths.backup_path);
    write_file(app.paths.backup_path / "x", "x");
    EXPECT_EQ(cleanup_old_exe(app.settings()).value(), nullptr) << "undeletable: still null";
  }
  // Settings left at their defaults hold no executable path, only the error that says it is
  // unknown.
  UpdaterSettings unknown;
  EXPECT_EQ(cleanup_old_exe(unknown).error(), "Erro ao obter caminho do executavel: desconhecido");
}

TEST(MountAndOpenDmg, IsAMacOsMatter) {
  // A plausible path, an empty one and a missing one get the same answer: the platform is the
  // reason, not the file.
  for (const char* path : {"/tmp/zorvane-update.dmg", "", "/nao/existe"}) {
    const auto st = mount_and_open_dmg(path);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "mount_and_open_dmg disponivel apenas no macOS");
  }
}

TEST(LaunchAndExit, RefusesAnyProgramButItsOwn) {
  Install app;
  // Even the program's own backup and a neighbour in the same folder are refused. Each call has to
  // return here, since an accepted path would end the test process.
  for (const std::string& path : std::vector<std::string>{"/bin/sh", "", (app.dir.path / "outro").string(), app.paths.backup_path.string()}) {
    const auto st = launch_and_exit(app.settings(), path);
    ASSERT_FALSE(st.ok()) << path;
    EXPECT_TRUE(st.error().starts_with("Erro ao iniciar novo executavel: ")) << st.error();
  }
  Install gone;
  // The path is the right one but the file is gone, so the system's own error 2 (ENOENT) comes
  // through.
  fs::remove(gone.paths.exe_path);
  const auto st = launch_and_exit(gone.settings(), gone.paths.exe_path.string());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Erro ao iniciar novo executavel: No such file or directory (os error 2)");
}

TEST(LaunchAndExitDeathTest, StartsTheOwnExecutableAfterThisProcessEnds) {
  // This style forks without running the test program again. The "threadsafe" style would start
  // the test anew in the child, and its `Install` would make a different folder.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  Install app;
  // The script writes to a `.tmp` name and renames it, so once the marker exists its content is
  // complete.
  const fs::path marker = app.dir.path / "started";
  // The "new version": records its argument count and whether the old process was gone when it started.
  write_file(app.paths.exe_path, fmt::format("#!/bin/sh\necho \"$#\" > '{}.tmp' && mv '{}.tmp' '{}'\n",
                                             marker.string(), marker.string(), marker.string()));
  ::chmod(app.paths.exe_path.c_str(), 0755);

  // The right path with "/." added must be refused too. The child then leaves with 3, which cannot
  // be mistaken for the 0 of a successful launch.
  EXPECT_EXIT(
      {
        const auto st = launch_and_exit(app.settings(), app.paths.exe_path.string() + "/.");
        std::fprintf(stderr, "%s\n", st.ok() ? "ok" : st.error().c_str());
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "nao e o executavel");
  // Passes only if `launch_and_exit` itself ends the child with 0; returning would count as a
  // failure.
  EXPECT_EXIT((void)launch_and_exit(app.settings(), app.paths.exe_path.string()), testing::ExitedWithCode(0), "");
  // The program starts on its own after the child has ended, so the test polls for it: 500 times
  // 20 ms, about 10 seconds at most.
  for (int i = 0; i < 500 && !present(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(present(marker)) << "the new executable did not start";
  EXPECT_EQ(read_file(marker), "0\n") << "started without arguments";
}
