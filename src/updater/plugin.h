#pragma once
// The shell's updater on this platform: the console asks it whether a newer release exists and lets it
// download and install that release (the format of the release description is in release.h).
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
Result<std::optional<UpdateRelease>> check(const UpdaterSettings& settings);

// Downloads the release beside the running executable, checks its signature against `settings.pubkey` and
// swaps it in. `on_event` receives the channel messages {"event": "Started", "data": {"contentLength"}} (the
// length left out when the server announced none), {"event": "Progress", "data": {"chunkLength"}} per chunk
// and {"event": "Finished"} when the download ends. Errors: those of download_and_replace_exe.
Status download_and_install(const UpdaterSettings& settings, const UpdateRelease& release,
                            const std::function<void(const Json& message)>& on_event);

}  // namespace tessivo::updater
