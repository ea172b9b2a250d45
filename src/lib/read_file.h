#pragma once
// How a page reaches a file of the data folder, by plugin:fs|read_file or the tessivo-file:// scheme: inside
// the scopes on its canonical path, opened as a regular file only (no FIFO, no device), and never a picture
// check_page_file refuses (one a page could not decode, or declaring too many pixels).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/access.h"
#include "support/files.h"
#include "support/result.h"

namespace tessivo {

struct ScopedFile {
  RegularFile file;  // its size is the one it had when opened: read no further
  std::string canonical;
};
struct FileRefused {
  enum class Why { invalid, missing, outside, gone, unreadable, refused_picture } why;
  std::string detail;  // gone, unreadable: the system's text; refused_picture: check_page_file's
};

// The one rule for a path a page names, whatever command takes it: no NUL (the system would read another
// path), and inside the scopes as check_path_access tells it. None when the page may name it.
std::optional<FileRefused> refuse_page_path(const std::string& path, const std::vector<AccessScope>& scopes);

// What plugin:fs|read_file grants the window `label`: the scopes a page's paths are checked against.
std::vector<AccessScope> page_file_scopes(std::string_view label);

// The file a page named, opened. The open is the check's own step: the canonical path the scopes accepted
// is walked without following any link, so a link swapped in since is refused, never read. Invalid,
// missing and outside as refuse_page_path tells them; gone: no longer there after the check.
std::variant<ScopedFile, FileRefused> open_scoped_file(const std::string& path, const std::vector<AccessScope>& scopes);

// The open half of open_scoped_file, for a canonical path already checked.
std::variant<ScopedFile, FileRefused> open_checked_file(std::string canonical);

// Command: the file's bytes. Errors: "Caminho inválido: contém o caractere NUL", "Arquivo não encontrado: {}",
// "Caminho fora do escopo permitido: {}", "Erro ao ler arquivo: {}" and those of check_picture_pixels.
Result<std::string> read_file(const std::string& path, const std::vector<AccessScope>& scopes);

}  // namespace tessivo
