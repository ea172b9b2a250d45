/*
 * Downloads an update from the releases prefix, checks its Minisign signature and, for an
 * executable, swaps it in. Both commands go through stream_to_new_file, which writes and syncs the
 * file, then download_signature and verify_download, which reads the file back from the disk.
 * install_exe fixes the order for executables and holds the process-wide slot
 * g_exe_download_running from before the old exe.new is removed until the swap is done. Progress
 * flows back through a DownloadObserver whose callbacks emit events.
 */
#include "updater/download.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "net/file_download.h"
#include "net/http.h"
#include "support/files.h"
#include "support/os_error.h"
#include "support/temp_file.h"
#include "updater/exe_paths.h"
#include "updater/minisign.h"
#include "updater/swap.h"

namespace tessivo::updater {

namespace {

// Compared with <=, so 1048576 bytes (1 MiB) is the smallest executable accepted, and 1024 bytes
// the smallest disk image.
constexpr uint64_t kExeFloor = 1048575;  // bytes or less: refused
constexpr uint64_t kDmgFloor = 1023;

// A file that cannot be examined counts as 0 bytes, which falls under both floors, so the commands
// refuse it as too small.
uint64_t length_on_disk(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string too_small(uint64_t length, bool accented) {
  return fmt::format("Arquivo baixado muito pequeno ({} bytes) — {} erro de download", length,
                     accented ? "possível" : "possivel");
}

std::atomic<bool> g_exe_download_running{false};

}  // namespace

// The exchange from false to true lets one caller win even when two threads arrive together. The
// token owns no memory: it points at the static flag, and its deleter clears the flag when the
// last copy goes.
std::shared_ptr<void> claim_exe_download() {
  bool expected = false;
  if (!g_exe_download_running.compare_exchange_strong(expected, true)) return nullptr;
  return std::shared_ptr<void>(&g_exe_download_running, [](void*) { g_exe_download_running = false; });
}

Status check_update_url(const UpdaterSettings& settings, const std::string& url) {
  // The empty prefix is refused on its own, because every string starts with the empty string and
  // any address would pass.
  if (settings.releases_prefix.empty() || !url.starts_with(settings.releases_prefix))
    return err(fmt::format("URL de atualizacao nao permitida: {}", url));
  return ok_status();
}

// Sets the limits, lets net::download_to_temp_file do the transfer, turns its fault into an error
// text, then syncs and closes the file before measuring it.
Result<uint64_t> stream_to_new_file(const UpdaterSettings& settings, const std::string& url,
                                    const std::filesystem::path& target, const DownloadObserver& observer) {
  net::Request request;
  request.url = url;
  request.required_prefix = settings.releases_prefix;  // redirects too
  request.connect_timeout = settings.connect_timeout;
  request.stall_timeout = settings.stall_timeout;
  request.low_speed_bytes = settings.min_download_speed;
  request.timeout = std::chrono::milliseconds(0);  // a large file on a slow line may take long; a drip may not
  request.max_body_bytes = settings.max_download_bytes;

  net::FileDownloadOptions options;
  // Created new and never through a link: the name may lie in a folder that others can write.
  options.mode = 0600;
  options.replace = true;
  options.calls = settings.file_calls;
  options.on_start = [&](const net::Response& head) {
    if (!observer.on_start) return;
    std::optional<uint64_t> announced;
    // Content-Length is read only when the header is there, so the observer can tell a missing
    // length (none) from an announced 0.
    if (head.header("Content-Length")) announced = head.content_length();
    observer.on_start(announced);
  };
  options.on_chunk = [&](uint64_t chunk, uint64_t downloaded) {
    if (observer.on_chunk) observer.on_chunk(chunk, downloaded);
  };
  net::Client client;  // each download has its own
  net::FileDownload got = net::download_to_temp_file(client, request, target, options);
  switch (got.fault) {
    case net::FileDownloadFault::none: break;
    case net::FileDownloadFault::request:
      // The same fault gets two texts: had_file tells whether the transfer broke off after the
      // file existed or never got that far.
      return err(fmt::format("{}: {}", got.had_file ? "Erro durante download" : "Erro ao iniciar download", got.error));
    case net::FileDownloadFault::status:
      return err(fmt::format("Download falhou: HTTP {}", net::status_with_phrase(got.status)));
    case net::FileDownloadFault::create: return err(fmt::format("Erro ao criar arquivo temporario: {}", got.error));
    case net::FileDownloadFault::write: return err(fmt::format("Erro ao escrever arquivo: {}", got.error));
    case net::FileDownloadFault::body: return err(fmt::format("Erro durante download: {}", got.error));
    case net::FileDownloadFault::no_body: return err("Erro durante download: resposta sem corpo");
  }
  // Every fault has returned by now, so got.file is dereferenced only after a complete transfer.
  TempFile* file = &*got.file;
  // Callers build the text first: last_os_error() is evaluated as an argument, before discarding
  // the file can change errno.
  const auto drop = [&](std::string text) -> Result<uint64_t> {
    discard_temp_file(*file);
    return err(std::move(text));
  };
  // On the disk before anything renames it: a power cut must not leave an empty executable.
  if (file->calls->fsync(file->fd) != 0) return drop(fmt::format("Erro ao escrever arquivo: {}", last_os_error()));
  // fd becomes -1 before the result of close is known, so the clean-up in drop does not meet a
  // descriptor that is already closed. close is checked because some file systems report a failed
  // write only here.
  if (::close(std::exchange(file->fd, -1)) != 0)
    return drop(fmt::format("Erro ao escrever arquivo: {}", last_os_error()));
  return length_on_disk(target);
}

namespace {
DownloadObserver progress_events(const EmitEvent& emit) {
  // Shared by both callbacks and kept alive by them: on_start stores the announced length and
  // on_chunk reads it. With 5000000 announced and 65536 bytes written, the event carries
  // downloaded 65536 and total 5000000.
  auto total = std::make_shared<uint64_t>(0);
  DownloadObserver observer;
  observer.on_start = [total](std::optional<uint64_t> announced) { *total = announced.value_or(0); };
  observer.on_chunk = [total, emit](uint64_t, uint64_t downloaded) {
    if (!emit) return;
    Json payload = Json::object();
    payload["downloaded"] = downloaded;
    payload["total"] = *total;
    try {
      emit("update-download-progress", payload);
    } catch (...) {
      // A page that cannot be told does not stop the download.
    }
  };
  return observer;
}
}  // namespace

// Does not call check_update_url itself; download_dmg does so first, and the request carries the
// prefix as well.
Result<uint64_t> download_to_file(const UpdaterSettings& settings, const std::string& url,
                                  const std::filesystem::path& target, const EmitEvent& emit) {
  return stream_to_new_file(settings, url, target, progress_events(emit));
}

// Fetched into memory under a limit of 120 s for the whole request, unlike the artifact, which has
// no overall limit.
Result<std::string> download_signature(const UpdaterSettings& settings, const std::string& signature_url) {
  if (auto ok = check_update_url(settings, signature_url); !ok) return std::move(ok).take_error();
  net::Request request;
  request.url = signature_url;
  request.required_prefix = settings.releases_prefix;
  request.connect_timeout = settings.connect_timeout;
  request.stall_timeout = settings.stall_timeout;
  request.timeout = std::chrono::milliseconds(std::chrono::seconds(120));
  request.max_body_bytes = 1024 * 1024;  // a signature file is a few hundred bytes; read into memory
  net::Client client;
  auto response = client.send(request);
  if (!response) return err(fmt::format("Erro ao baixar assinatura: {}", response.error()));
  if (!response->success())
    return err(fmt::format("Download da assinatura falhou: HTTP {}", net::status_with_phrase(response->status)));
  // A good status only covers the head; the body can still break off afterwards, and a truncated
  // signature must not be passed on.
  if (!response->body_error.empty()) return err(fmt::format("Erro ao ler assinatura: {}", response->body_error));
  return net::body_text(*response);
}

Status verify_download(const UpdaterSettings& settings, const std::filesystem::path& file,
                       const std::string& signature_b64) {
  // Reopened by its name, which may lie in a folder that others can write: never through a link, never
  // waiting in open() for a FIFO's writer, and only a regular file.
  Result<RegularFile> opened = open_regular_file(file, true);
  // The name is removed even when the file could not be opened, so no failed check leaves an
  // artifact behind under that name.
  if (!opened) {
    ::unlink(file.c_str());
    return err(fmt::format("Erro ao ler arquivo baixado: {}", opened.error()));
  }
  // The check reads through the descriptor just opened, so the bytes come from the file that
  // passed the regular-file test.
  Status verified = verify_artifact_file(opened->fd, signature_b64, settings.pubkey);
  if (!verified) ::unlink(file.c_str());
  return verified;
}

Result<std::filesystem::path> install_exe(const UpdaterSettings& settings, const std::string& url,
                                          const DownloadObserver& observer, const SignatureFor& signature_for) {
  if (auto ok = check_update_url(settings, url); !ok) return std::move(ok).take_error();
  if (!settings.exe_path) return err(settings.exe_path.error());
  const UpdaterExePaths paths = exe_paths_for(*settings.exe_path);
  // A local that lives until the function returns, so the slot also covers the signature check and
  // the swap.
  const auto slot = claim_exe_download();
  if (!slot) return err(kExeDownloadRunning);
  // Must come after the slot is claimed, or it would delete the file that another download is
  // still writing.
  if (exists_no_follow(paths.new_path) && ::unlink(paths.new_path.c_str()) != 0)
    return err(fmt::format("Erro ao remover .exe.new anterior: {}", last_os_error()));
  auto length = stream_to_new_file(settings, url, paths.new_path, observer);
  if (!length) return std::move(length).take_error();
  // Called with the finished file and its length. An error here returns without deleting the file;
  // removing it is up to signature_for.
  auto signature = signature_for(paths.new_path, *length);
  if (!signature) return std::move(signature).take_error();
  // The swap comes last, so any earlier failure leaves the running executable as it was.
  if (auto ok = verify_download(settings, paths.new_path, *signature); !ok) return std::move(ok).take_error();
  if (auto ok = swap_executable(paths); !ok) return std::move(ok).take_error();
  return paths.exe_path;
}

Result<std::string> download_and_replace_exe(const UpdaterSettings& settings, const std::string& url,
                                             const std::string& signature_url, const EmitEvent& emit) {
  // The callback runs inside install_exe, so capturing the arguments by reference is enough. The
  // size is tested before the signature is fetched, which spares a request for a file that is
  // refused anyway.
  auto installed = install_exe(settings, url, progress_events(emit),
                               [&](const std::filesystem::path& file, uint64_t length) -> Result<std::string> {
                                 if (length <= kExeFloor) {
                                   ::unlink(file.c_str());
                                   return err(too_small(length, false));
                                 }
                                 // failed, the download stays; the next start removes it
                                 return download_signature(settings, signature_url);
                               });
  if (!installed) return std::move(installed).take_error();
  return installed->string();
}

Result<std::string> download_dmg(const UpdaterSettings& settings, const std::string& url,
                                 const std::string& signature_url, const EmitEvent& emit) {
  if (auto ok = check_update_url(settings, url); !ok) return std::move(ok).take_error();
  // The fixed name means a later download replaces an earlier image, including one left behind
  // because its signature could not be fetched.
  const std::filesystem::path target = settings.temp_dir / "zorvane-update.dmg";
  auto length = download_to_file(settings, url, target, emit);
  if (!length) return std::move(length).take_error();
  if (*length <= kDmgFloor) {
    ::unlink(target.c_str());
    return err(too_small(*length, true));
  }
  auto signature = download_signature(settings, signature_url);
  if (!signature) return std::move(signature).take_error();
  if (auto ok = verify_download(settings, target, *signature); !ok) return std::move(ok).take_error();
  return target.string();
}

}  // namespace tessivo::updater
