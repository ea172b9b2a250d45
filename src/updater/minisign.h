#pragma once
// Minisign signatures of update artefacts. The key and the signature travel as base64 of the Minisign
// file's text, so they fit in one line of configuration or of a release description.
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo::updater {

// Trims white space at both ends, then decodes standard base64 with canonical "=" padding; the bytes must be
// UTF-8. Errors: "Erro ao decodificar base64: {}", "base64 nao e UTF-8 valido: {}".
Result<std::string> decode_base64_text(std::string_view text);

// Checks `content` against `signature_b64` (base64 of a Minisign signature file) with `pubkey_b64` (base64 of a
// Minisign public key file). Both algorithms are accepted: "ED" signs the BLAKE2b-512 hash of the content,
// the legacy "Ed" the content itself. Errors: the two base64 texts, "Chave publica invalida: {}",
// "Assinatura invalida: {}", and "Assinatura nao confere — artefato rejeitado" for any failed check.
Status verify_artifact_signature(std::string_view content, std::string_view signature_b64,
                                 std::string_view pubkey_b64);

// The same check over the file open for reading at `fd`, never held whole in memory: the prehashed form
// hashes it piece by piece, the legacy form reads it through a mapping. The same errors, and
// "Erro ao ler arquivo baixado: {}" when the file cannot be read.
Status verify_artifact_file(int fd, std::string_view signature_b64, std::string_view pubkey_b64);

}  // namespace tessivo::updater
