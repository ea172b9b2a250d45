#include "lib/projection/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "images/decode_verdicts.h"
#include "lib/capability.h"
#include "lib/projection/states.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tessivo::projection {

namespace {

Status refuse(std::string text) {
  log_out(fmt::format("[projection] project_image recusado: {}", text));
  return err(std::move(text));
}

Status missing(const std::string& name) { return refuse(fmt::format("Imagem não encontrada: {}", name)); }

}  // namespace

Status check_projectable_picture(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // The scopes the projection page reads its pictures through.
  auto scopes = check_plugin_access(builtin_capability(), "plugin:fs|read_file", kProjectionLabel, true);
  switch (scopes ? check_path_access(path, scopes->scopes) : PathAccess::outside) {
    case PathAccess::allowed:
      break;
    case PathAccess::missing:
      return missing(name);
    case PathAccess::outside:
      return refuse(fmt::format("Imagem fora da pasta do programa: {}", path));
  }
  // Non-blocking: a FIFO in the picture's place must not hold the projection lane.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return missing(name);
    return refuse(fmt::format("Erro ao ler imagem '{}': {}", name, last_os_error()));
  }
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  const std::string stat_error = stated ? std::string() : last_os_error();
  // The header, and the work its decode asks for (walked once per file): the page would decode the whole
  // picture, however many gigabytes or scans it declares.
  Status fits = stated && S_ISREG(st.st_mode) ? images::check_decode_work_once(fd) : ok_status();
  ::close(fd);
  if (!stated) return refuse(fmt::format("Erro ao ler imagem '{}': {}", name, stat_error));
  if (!S_ISREG(st.st_mode)) return refuse(fmt::format("Erro ao ler imagem '{}': não é um arquivo", name));
  if (st.st_size == 0) return refuse(fmt::format("Erro ao ler imagem '{}': arquivo vazio", name));
  if (!fits) return refuse(fits.error());
  return ok_status();
}

}  // namespace tessivo::projection
