#pragma once
// The pages' file read (plugin:fs|read_file): a file inside the scopes its grants give, never a picture
// declaring more pixels than the pages may decode.
#include <string>
#include <vector>

#include "lib/access.h"
#include "support/result.h"

namespace tessivo {

// The file's bytes. Errors: "Caminho inválido: contém o caractere NUL", "Arquivo não encontrado: {}",
// "Caminho fora do escopo permitido: {}", "Erro ao ler arquivo: {}" and those of check_picture_pixels.
Result<std::string> read_file(const std::string& path, const std::vector<AccessScope>& scopes);

}  // namespace tessivo
