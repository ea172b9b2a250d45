#include "lib/read_file.h"

#include <cerrno>

#include <fmt/format.h>

#include "lib/capability.h"
#include "images/picture_header.h"
#include "support/os_error.h"

namespace tessivo {

std::optional<FileRefused> refuse_page_path(const std::string& path, const std::vector<AccessScope>& scopes) {
  using Why = FileRefused::Why;
  if (path.find('\0') != std::string::npos) return FileRefused{Why::invalid, {}};
  // Matched on the canonical path: "..", links and the like cannot leave the scope.
  switch (check_path_access(path, scopes)) {
    case PathAccess::allowed:
      return std::nullopt;
    case PathAccess::missing:
      return FileRefused{Why::missing, {}};
    case PathAccess::outside:
      break;
  }
  return FileRefused{Why::outside, {}};
}

std::vector<AccessScope> page_file_scopes(std::string_view label) {
  auto granted = check_plugin_access(builtin_capability(), "plugin:fs|read_file", label, true);
  return granted ? std::move(granted->scopes) : std::vector<AccessScope>{};
}

std::variant<ScopedFile, FileRefused> open_checked_file(std::string canonical) {
  using Why = FileRefused::Why;
  // Opened without waiting and only as a regular file: a FIFO would hold the reader in open(), a device
  // would be read without end, and a folder fails (EISDIR) instead of answering no bytes.
  Result<RegularFile> file = open_regular_file_no_links(canonical);
  if (!file) return FileRefused{file.error() == os_error_text(ENOENT) ? Why::gone : Why::unreadable, file.error()};
  // The page decodes what it is given: a picture declaring too many pixels never leaves here.
  if (Status fits = images::check_page_file(file->fd, canonical); !fits) return FileRefused{Why::refused_picture, fits.error()};
  return ScopedFile{std::move(*file), std::move(canonical)};
}

std::variant<ScopedFile, FileRefused> open_scoped_file(const std::string& path, const std::vector<AccessScope>& scopes) {
  if (path.find('\0') != std::string::npos) return FileRefused{FileRefused::Why::invalid, {}};
  // One path is resolved, checked and opened: a link swapped in after the resolution stops the open.
  auto canonical = canonical_path(path);
  if (!canonical) {
    if (auto refused = refuse_page_path(path, scopes)) return *refused;
    return FileRefused{FileRefused::Why::gone, last_os_error()};
  }
  if (auto refused = refuse_page_path(*canonical, scopes)) return *refused;
  return open_checked_file(std::move(*canonical));
}

Result<std::string> read_file(const std::string& path, const std::vector<AccessScope>& scopes) {
  auto opened = open_scoped_file(path, scopes);
  if (auto* refused = std::get_if<FileRefused>(&opened)) {
    switch (refused->why) {
      case FileRefused::Why::invalid:
        return err("Caminho inválido: contém o caractere NUL");
      case FileRefused::Why::missing:
        return err(fmt::format("Arquivo não encontrado: {}", path));
      case FileRefused::Why::outside:
        return err(fmt::format("Caminho fora do escopo permitido: {}", path));
      case FileRefused::Why::refused_picture:
        return err(refused->detail);
      default:
        return err(fmt::format("Erro ao ler arquivo: {}", refused->detail));
    }
  }
  auto bytes = read_file_bytes(std::get<ScopedFile>(opened).file);
  if (!bytes) return err(fmt::format("Erro ao ler arquivo: {}", bytes.error()));
  return bytes;
}

}  // namespace tessivo
