#include "updater/plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "net/http.h"
#include "support/os_error.h"
#include "updater/download.h"
#include "updater/exe_paths.h"
#include "updater/swap.h"

namespace tessivo::updater {

namespace {

Result<std::optional<UpdateRelease>> check_endpoint(const UpdaterSettings& settings, const std::string& endpoint) {
  net::Request request;
  request.url = endpoint;
  request.connect_timeout = settings.connect_timeout;
  request.stall_timeout = settings.stall_timeout;
  request.timeout = std::chrono::milliseconds(std::chrono::seconds(60));
  request.headers.push_back({"Accept", "application/json"});
  request.max_body_bytes = 16 * 1024 * 1024;  // a release description is a few kilobytes; read into memory
  net::Client client;
  auto response = client.send(request);
  if (!response) return err(response.error());
  if (response->status == 204) return std::optional<UpdateRelease>();
  if (!response->success()) return err(fmt::format("HTTP {}", net::status_with_phrase(response->status)));
  if (!response->body_error.empty()) return err(response->body_error);
  return parse_release_description(net::body_text(*response), settings.current_version, settings.platform);
}

void send(const std::function<void(const Json&)>& on_event, Json message) {
  if (!on_event) return;
  try {
    on_event(message);
  } catch (...) {
    // A closed channel does not stop the installation.
  }
}

}  // namespace

Result<std::optional<UpdateRelease>> check(const UpdaterSettings& settings) {
  std::string last = "nenhum endereco configurado";
  for (const auto& endpoint : settings.endpoints) {
    auto found = check_endpoint(settings, endpoint);
    if (found) return found;
    last = found.error();
  }
  return err(fmt::format("Erro ao verificar atualizacao: {}", last));
}

Status download_and_install(const UpdaterSettings& settings, const UpdateRelease& release,
                            const std::function<void(const Json& message)>& on_event) {
  // The description came from the network: its address is held to the releases prefix like the page's.
  if (auto ok = check_update_url(settings, release.url); !ok) return ok;
  if (!settings.exe_path) return err(settings.exe_path.error());
  const UpdaterExePaths paths = exe_paths_for(*settings.exe_path);
  const auto slot = claim_exe_download();
  if (!slot) return err(kExeDownloadRunning);
  struct stat st;
  if (::lstat(paths.new_path.c_str(), &st) == 0 && ::unlink(paths.new_path.c_str()) != 0)
    return err(fmt::format("Erro ao remover .exe.new anterior: {}", last_os_error()));

  DownloadObserver observer;
  observer.on_start = [&](std::optional<uint64_t> announced) {
    Json data = Json::object();
    if (announced) data["contentLength"] = *announced;
    send(on_event, Json{{"event", "Started"}, {"data", data}});
  };
  observer.on_chunk = [&](uint64_t chunk, uint64_t) {
    send(on_event, Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  auto length = stream_to_new_file(settings, release.url, paths.new_path, observer);
  if (!length) return std::move(length).take_error();
  send(on_event, Json{{"event", "Finished"}});
  if (auto ok = verify_download(settings, paths.new_path, release.signature); !ok) return ok;
  return swap_executable(paths);
}

}  // namespace tessivo::updater
