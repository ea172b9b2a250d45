#include "lib/read_file.h"

#include <fmt/format.h>

#include "images/picture_header.h"
#include "support/os_error.h"

namespace tessivo {

std::variant<ScopedFile, FileRefused> open_scoped_file(const std::string& path, const std::vector<AccessScope>& scopes) {
  using Why = FileRefused::Why;
  // Matched on the canonical path: "..", links and the like cannot leave the scope.
  switch (check_path_access(path, scopes)) {
    case PathAccess::allowed:
      break;
    case PathAccess::missing:
      return FileRefused{Why::missing, {}};
    case PathAccess::outside:
      return FileRefused{Why::outside, {}};
  }
  auto canonical = canonical_path(path);
  if (!canonical) return FileRefused{Why::gone, last_os_error()};
  // Opened without waiting and only as a regular file: a FIFO would hold the reader in open(), a device
  // would be read without end, and a folder fails (EISDIR) instead of answering no bytes.
  Result<RegularFile> file = open_regular_file(*canonical);
  if (!file) return FileRefused{Why::unreadable, file.error()};
  // The page decodes what it is given: a picture declaring too many pixels never leaves here.
  if (Status fits = images::check_page_file(file->fd, *canonical); !fits) return FileRefused{Why::refused_picture, fits.error()};
  return ScopedFile{std::move(*file), std::move(*canonical)};
}

Result<std::string> read_file(const std::string& path, const std::vector<AccessScope>& scopes) {
  // The system's calls end a path at NUL: what they would read is not what was asked for.
  if (path.find('\0') != std::string::npos) return err("Caminho inválido: contém o caractere NUL");
  auto opened = open_scoped_file(path, scopes);
  if (auto* refused = std::get_if<FileRefused>(&opened)) {
    switch (refused->why) {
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
