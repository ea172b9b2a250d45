#pragma once
// What the updater commands need from the build and the start-up, in one record so tests can point it at
// servers on 127.0.0.1 and at an executable of their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo::updater {

struct UpdaterSettings {
  std::string releases_prefix;  // every update download must begin with it, byte for byte
  std::string pubkey;           // base64 of the Minisign public key file's text
  std::vector<std::string> endpoints;  // release descriptions, tried in order
  std::string current_version;
  std::string platform;                // key of `platforms` in a release description
  Result<std::filesystem::path> exe_path = err("Erro ao obter caminho do executavel: desconhecido");
  std::filesystem::path temp_dir;      // the disk image's folder
  // A server that stops answering ends the download after these; a slow one is not cut off.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
};

// The product's values: build settings, the path taken at start-up, the system's temporary folder.
UpdaterSettings updater_settings();

// The `updater` object of the built-in configuration, keys in this order: `endpoints` (the release
// descriptions), `pubkey` (base64 of the Minisign public key file), `windows` → `installMode` "passive".
Json updater_plugin_config();

// How progress reaches the pages: the shell's App::emit.
using EmitEvent = std::function<void(const std::string& event, const Json& payload)>;

}  // namespace tessivo::updater
