/*
 * Looks for a newer release on the configured endpoints and installs the one a page picks. `check`
 * runs `find_release`, stores what it found under a fresh `rid` and answers the description;
 * `download_and_install` later turns that `rid` back into the release and passes it to
 * `install_release`, which reports progress as events. The map and the counter are shared behind
 * one mutex, and a `rid` is known only after a `check` has stored it.
 */
#include "updater/plugin.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "net/http.h"
#include "updater/download.h"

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
  // A 204 carries no body to parse, so it has to leave here, as an empty optional and not as an
  // error.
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

// The releases `check` has answered, by the `rid` the page was given.
std::mutex g_releases_mutex;
std::map<int64_t, UpdateRelease> g_releases;
int64_t g_next_rid = 1;

}  // namespace

Result<std::optional<UpdateRelease>> find_release(const UpdaterSettings& settings) {
  std::string last = "nenhum endereco configurado";
  for (const auto& endpoint : settings.endpoints) {
    auto found = check_endpoint(settings, endpoint);
    // Finding nothing newer is also an answer and ends the search; only an error moves on to the
    // next endpoint.
    if (found) return found;
    last = found.error();
  }
  return err(fmt::format("Erro ao verificar atualizacao: {}", last));
}

Result<Json> check(const UpdaterSettings& settings) {
  auto found = find_release(settings);
  if (!found) return std::move(found).take_error();
  if (!*found) return Json(nullptr);
  std::lock_guard lock(g_releases_mutex);
  // Counter and map change under one lock, so two checks running at once get different `rid`s.
  const int64_t rid = g_next_rid++;
  g_releases.emplace(rid, **found);
  return update_description_json(**found, settings.current_version, static_cast<uint64_t>(rid));
}

Status install_release(const UpdaterSettings& settings, const UpdateRelease& release,
                       const std::function<void(const Json& message)>& on_event) {
  DownloadObserver observer;
  observer.on_start = [&](std::optional<uint64_t> announced) {
    Json data = Json::object();
    if (announced) data["contentLength"] = *announced;
    send(on_event, Json{{"event", "Started"}, {"data", data}});
  };
  observer.on_chunk = [&](uint64_t chunk, uint64_t) {
    send(on_event, Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  // The description came from the network: its address is held to the releases prefix like the page's.
  auto installed = install_exe(settings, release.url, observer, [&](const std::filesystem::path&, uint64_t) {
    // This goes out before the signature is handed back to `install_exe`, so an error can still
    // follow "Finished".
    send(on_event, Json{{"event", "Finished"}});
    return Result<std::string>(release.signature);
  });
  if (!installed) return std::move(installed).take_error();
  return ok_status();
}

Status download_and_install(const UpdaterSettings& settings, int64_t rid,
                            const std::function<void(const Json& message)>& on_event) {
  std::optional<UpdateRelease> release;
  {
    // The release is copied out inside this block, so the lock is not held during the download.
    std::lock_guard lock(g_releases_mutex);
    auto it = g_releases.find(rid);
    if (it != g_releases.end()) release = it->second;
  }
  if (!release) return err(fmt::format("Atualizacao desconhecida: {}", rid));
  return install_release(settings, *release, on_event);
}

}  // namespace tessivo::updater
