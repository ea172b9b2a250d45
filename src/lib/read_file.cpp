#include "lib/read_file.h"

#include <fmt/format.h>

#include "images/picture_header.h"
#include "support/files.h"
#include "support/os_error.h"

namespace tessivo {

Result<std::string> read_file(const std::string& path, const std::vector<AccessScope>& scopes) {
  // The system's calls end a path at NUL: what they would read is not what was asked for.
  if (path.find('\0') != std::string::npos) return err("Caminho inválido: contém o caractere NUL");
  // Matched on the canonical path: "..", links and the like cannot leave the scope.
  switch (check_path_access(path, scopes)) {
    case PathAccess::allowed:
      break;
    case PathAccess::missing:
      return err(fmt::format("Arquivo não encontrado: {}", path));
    case PathAccess::outside:
      return err(fmt::format("Caminho fora do escopo permitido: {}", path));
  }
  const auto canonical = canonical_path(path);  // gone since the check: a failed read like any other
  if (!canonical) return err(fmt::format("Erro ao ler arquivo: {}", last_os_error()));
  // A folder fails here (EISDIR) instead of answering no bytes.
  Result<RegularFile> file = open_regular_file(*canonical);
  if (!file) return err(fmt::format("Erro ao ler arquivo: {}", file.error()));
  // The page decodes what it is given: a picture declaring too many pixels never leaves here.
  if (Status fits = images::check_page_file(file->fd, *canonical); !fits) return std::move(fits).take_error();
  auto bytes = read_file_bytes(*file);
  if (!bytes) return err(fmt::format("Erro ao ler arquivo: {}", bytes.error()));
  return bytes;
}

}  // namespace tessivo
