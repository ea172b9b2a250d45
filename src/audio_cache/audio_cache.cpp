/*
 * Maps a recording's address to a file name, looks that name up in the cache folder and downloads
 * the recording when it is missing. The name depends on the address text alone, so lookup and
 * download agree without an index. Both go through audio_cache_path, which also makes sure of the
 * folder, so even a lookup can create it or fail. A download reaches its final name only after the
 * whole body has arrived.
 */
#include "audio_cache/audio_cache.h"

#include <fmt/format.h>
#include <sodium.h>

#include <optional>

#include "support/data_dir.h"
#include "net/file_download.h"
#include "net/http.h"
#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/uuid.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

// The extension as a file path of the address would have it: last segment ("/" or "\" separated),
// after its last dot unless that dot comes first, cut at the first "?".
std::optional<std::string> address_extension(std::string_view address) {
  std::string_view last;
  size_t start = 0;
  // The bound includes the end itself, so an address ending in a separator yields one last empty
  // segment. Empty and "." segments are passed over: "a/b.ogg/" still ends in "b.ogg".
  while (start <= address.size()) {
    size_t end = address.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = address.size();
    std::string_view segment = address.substr(start, end - start);
    if (!segment.empty() && segment != ".") last = segment;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  // For "x/song.ogg?v=2" the last segment is "song.ogg?v=2"; the text after the dot is "ogg?v=2",
  // cut to "ogg". A name such as ".ogg" has its only dot first and so has no extension.
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = last.substr(dot + 1);
  return std::string(extension.substr(0, extension.find('?')));
}

// A recording of ours: a file, not a link in its place (the download then replaces the link itself).
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  // Looks at the entry itself. A status call that follows links would report the target and hide
  // the link.
  auto status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status) && !fs::is_symlink(status);
}

}  // namespace

// The whole address is hashed, query included, so the same recording under another query gets its
// own file. Changing the digest length or the fallback extension would orphan files already
// cached.
std::string audio_cache_file_name(std::string_view audio_url) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(audio_url.data()), audio_url.size());
  std::string stem;
  // Eight bytes at two digits each give the 16 digits of the stem; the leading zero matters, as
  // 0x0a must become "0a".
  for (int i = 0; i < 8; ++i) stem += fmt::format("{:02x}", digest[i]);
  return stem + "." + address_extension(audio_url).value_or("mp3");
}

Result<fs::path> audio_cache_dir() {
  auto data = app_data_dir();
  if (!data) return std::move(data).take_error();
  fs::path dir = *data / "audio_cache";
  if (Status real = ensure_real_folder(dir); !real) {
    // Any failure is returned, but only a link in the folder's place is logged as well.
    if (is_symbolic_link(dir)) log_err(fmt::format("[audio_cache] Pasta do cache de áudio recusada: {}", real.error()));
    return err(fmt::format("Erro ao criar diretório de cache de áudio: {}", real.error()));
  }
  return dir;
}

Result<fs::path> audio_cache_path(std::string_view audio_url) {
  auto dir = audio_cache_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / audio_cache_file_name(audio_url);
}

// Not cached is a success with an empty optional; an error means the cache folder itself could not
// be had.
Result<std::optional<std::string>> get_cached_audio_path(const std::string& audio_url) {
  auto path = audio_cache_path(audio_url);
  if (!path) return std::move(path).take_error();
  if (metadata_readable(*path)) return std::optional<std::string>(path->string());
  return std::optional<std::string>();
}

Result<std::string> download_audio(const std::string& audio_url, std::uint64_t max_bytes) {
  auto path = audio_cache_path(audio_url);
  if (!path) return std::move(path).take_error();
  // A cached recording is returned without any request. The file is not compared with the server,
  // so a changed recording under the same address is not fetched again.
  if (metadata_readable(*path)) return path->string();
  if (auto dir = audio_cache_dir(); !dir) return std::move(dir).take_error();

  // Hidden, unique per download: concurrent downloads of one address never share a file.
  const fs::path partial = path->parent_path() / ("." + path->filename().string() + "." + new_uuid_v4() + ".part");
  // No total time-out (recordings are large and links slow); a server that stops sending ends it.
  net::Request request;
  request.url = audio_url;
  request.max_body_bytes = max_bytes;
  net::Client client;
  net::FileDownload got = net::download_to_temp_file(client, request, partial);
  switch (got.fault) {
    case net::FileDownloadFault::none: break;
    case net::FileDownloadFault::request: return err(fmt::format("Erro ao baixar áudio: {}", got.error));
    case net::FileDownloadFault::status:
      return err(fmt::format("Download retornou status {}", net::status_with_phrase(got.status)));
    case net::FileDownloadFault::create:
    case net::FileDownloadFault::write: return err(fmt::format("Erro ao salvar áudio em cache: {}", got.error));
    case net::FileDownloadFault::body: return err(fmt::format("Erro ao ler bytes do áudio: {}", got.error));
    case net::FileDownloadFault::no_body: return err("Erro ao salvar áudio em cache: arquivo não criado");
  }
  // Only a download without a fault gets here, as every other case returns. Until this commit a
  // lookup still answers that the recording is not cached.
  if (Status committed = commit_temp_file(*got.file, *path); !committed)
    return err(fmt::format("Erro ao salvar áudio em cache: {}", committed.error()));
  return path->string();
}

}  // namespace tessivo
