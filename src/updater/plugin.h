#pragma once
// The pages' updater on this platform (plugin:updater|…): `check` answers an update description whose `rid`
// names the release for `download_and_install` (the format of the release description is in release.h).
#include <cstdint>
#include <functional>
#include <optional>

#include "support/json.h"
#include "support/result.h"
#include "updater/release.h"
#include "updater/settings.h"

namespace tessivo::updater {

// Reads the release description from each endpoint in turn until one answers; the release for
// `settings.platform` when it is newer than `settings.current_version`, else none. An endpoint answering 204
// has nothing to offer. Error: "Erro ao verificar atualizacao: {}" with the last endpoint's fault.
Result<std::optional<UpdateRelease>> find_release(const UpdaterSettings& settings);

// Command: the newer release's description (update_description_json), kept for download_and_install under
// its `rid`; null when there is none. Errors: those of find_release.
Result<Json> check(const UpdaterSettings& settings);

// Downloads the release beside the running executable, checks its signature against `settings.pubkey` and
// swaps it in (install_exe). `on_event` receives the channel messages {"event": "Started", "data":
// {"contentLength"}} (the length left out when the server announced none), {"event": "Progress", "data":
// {"chunkLength"}} per chunk and {"event": "Finished"} when the download ends.
Status install_release(const UpdaterSettings& settings, const UpdateRelease& release,
                       const std::function<void(const Json& message)>& on_event);

// Command: install_release of the release `check` answered as `rid`. Error: "Atualizacao desconhecida: {}".
Status download_and_install(const UpdaterSettings& settings, int64_t rid,
                            const std::function<void(const Json& message)>& on_event);

}  // namespace tessivo::updater
