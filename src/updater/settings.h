#pragma once
// What the updater commands need from the build and the start-up, in one record so tests can point it at
// servers on 127.0.0.1 and at an executable of their own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "support/temp_file.h"

namespace tessivo::updater {

// Far above any real executable or disk image: a body past it is refused (at once when announced) and never
// fills the disk.
inline constexpr uint64_t kMaxUpdateBytes = 512ull * 1024 * 1024;
// Slower than this for a whole `stall_timeout` window ends the download: a drip would hold the update for days.
inline constexpr uint64_t kMinDownloadBytesPerSecond = 4 * 1024;

struct UpdaterSettings {
  std::string releases_prefix;  // every update download must begin with it, byte for byte
  std::string pubkey;           // base64 of the Minisign public key file's text
  std::vector<std::string> endpoints;  // release descriptions, tried in order
  std::string current_version;
  std::string platform;                // key of `platforms` in a release description
  Result<std::filesystem::path> exe_path = err("Erro ao obter caminho do executavel: desconhecido");
  std::filesystem::path temp_dir;      // the disk image's folder
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A download below `min_download_speed` bytes a second for this long ends with an error.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
  uint64_t min_download_speed = kMinDownloadBytesPerSecond;
  uint64_t max_download_bytes = kMaxUpdateBytes;
  const FileCalls* file_calls = &system_file_calls();  // how a download is written; tests fail a call
};

// The product's values: build settings, the path taken at start-up, the system's temporary folder.
UpdaterSettings updater_settings();

// How progress reaches the pages: the shell's App::emit.
using EmitEvent = std::function<void(const std::string& event, const Json& payload)>;

}  // namespace tessivo::updater
