#pragma once
// How a page reaches a file of the data folder, by plugin:fs|read_file or the tessivo-file:// scheme: inside
// the scopes on its canonical path, opened as a regular file only (no FIFO, no device), and never a picture
// check_page_file refuses (one a page could not decode, or declaring too many pixels).
#include <string>
#include <variant>
#include <vector>

#include "lib/access.h"
#include "support/files.h"
#include "support/result.h"

namespace tessivo {

struct ScopedFile {
  RegularFile file;
  std::string canonical;
};
struct FileRefused {
  enum class Why { missing, outside, gone, unreadable, refused_picture } why;
  std::string detail;  // gone, unreadable: the system's text; refused_picture: check_page_file's
};

// Missing and outside as check_path_access tells them; gone: no longer there after the check.
std::variant<ScopedFile, FileRefused> open_scoped_file(const std::string& path, const std::vector<AccessScope>& scopes);

// Command: the file's bytes. Errors: "Caminho inválido: contém o caractere NUL", "Arquivo não encontrado: {}",
// "Caminho fora do escopo permitido: {}", "Erro ao ler arquivo: {}" and those of check_picture_pixels.
Result<std::string> read_file(const std::string& path, const std::vector<AccessScope>& scopes);

}  // namespace tessivo
