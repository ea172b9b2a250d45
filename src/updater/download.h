#pragma once
// Self-update downloads: only from the releases prefix, streamed to a file created new, announced with
// `update-download-progress`, refused when implausibly small, and proved by a Minisign signature fetched after
// the download.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/result.h"
#include "updater/settings.h"

namespace tessivo::updater {

// exe.new has one writer at a time, whichever command started it: a second download is refused while the
// first runs, instead of deleting the file under it. The slot is free again when the returned token goes.
inline constexpr const char* kExeDownloadRunning = "Outra atualizacao ja esta sendo baixada";
std::shared_ptr<void> claim_exe_download();  // null while another download holds it

// The byte-for-byte test of a download address against the releases prefix.
// Error: "URL de atualizacao nao permitida: {}".
Status check_update_url(const UpdaterSettings& settings, const std::string& url);

// What a streamed download reports: once the response is accepted (`announced` is its Content-Length, none
// when it gave none), then after each chunk written.
struct DownloadObserver {
  std::function<void(std::optional<uint64_t> announced)> on_start;
  std::function<void(uint64_t chunk, uint64_t downloaded)> on_chunk;
};

// GETs `url` into `target`, which is created new (an earlier file or link of that name is removed first, and
// the file is never opened through a link) and locked while written. Answers the file's length on disk. Every
// redirect must stay within the releases prefix; a body past `max_download_bytes` (at once when announced) or
// slower than `min_download_speed` for a `stall_timeout` ends the download. A failure after the file was
// created deletes it. Errors: "Erro ao iniciar download: {}", "Download falhou: HTTP {}",
// "Erro ao criar arquivo temporario: {}", "Erro ao escrever arquivo: {}", "Erro durante download: {}".
Result<uint64_t> stream_to_new_file(const UpdaterSettings& settings, const std::string& url,
                                    const std::filesystem::path& target, const DownloadObserver& observer);

// The one install sequence of a new executable, whichever command asks for it: the address held to the
// releases prefix, one download at a time, streamed beside the running executable (exe.new, an earlier one
// removed first), the signature that `signature_for` gives for the file on disk checked from the file, then
// the swap. `signature_for` may refuse the download (it then removes it). Answers the executable's path.
// Errors: "Erro ao remover .exe.new anterior: {}", kExeDownloadRunning and those of the steps.
using SignatureFor = std::function<Result<std::string>(const std::filesystem::path& file, uint64_t length)>;
Result<std::filesystem::path> install_exe(const UpdaterSettings& settings, const std::string& url,
                                          const DownloadObserver& observer, const SignatureFor& signature_for);

// stream_to_new_file with `update-download-progress` {downloaded, total} after each chunk (total 0 when the
// response announced no length).
Result<uint64_t> download_to_file(const UpdaterSettings& settings, const std::string& url,
                                  const std::filesystem::path& target, const EmitEvent& emit);

// The signature file's text. Errors: "URL de atualizacao nao permitida: {}", "Erro ao baixar assinatura: {}",
// "Download da assinatura falhou: HTTP {}", "Erro ao ler assinatura: {}".
Result<std::string> download_signature(const UpdaterSettings& settings, const std::string& signature_url);

// Command: downloads the new executable beside the running one, checks it against the built-in key and swaps
// it in. Answers the executable's path, for launch_and_exit.
Result<std::string> download_and_replace_exe(const UpdaterSettings& settings, const std::string& url,
                                             const std::string& signature_url, const EmitEvent& emit);

// Command: downloads and checks the disk image into the temporary folder; answers its path.
Result<std::string> download_dmg(const UpdaterSettings& settings, const std::string& url,
                                 const std::string& signature_url, const EmitEvent& emit);

// Checks the downloaded file from the disk (never read whole into memory); deletes it when that fails. Errors: "Erro ao ler arquivo
// baixado: {}" and those of verify_artifact_signature.
Status verify_download(const UpdaterSettings& settings, const std::filesystem::path& file,
                       const std::string& signature_b64);

}  // namespace tessivo::updater
