/*
 * Checks an artifact against a Minisign signature and public key, using libsodium for Ed25519 and
 * BLAKE2b. Key and signature each arrive as base64 of a whole text file, whose lines hold base64
 * again, so decoding happens twice: decode_base64_text for the file, decode_line for its lines.
 * Both entry points parse first, compare key ids, and then let verify_message check two
 * signatures. They differ in where the content comes from: memory, or a descriptor that is hashed
 * in chunks or mapped.
 */
#include "updater/minisign.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>
#include <sodium.h>

#include "support/files.h"
#include "support/os_error.h"

namespace tessivo::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// One text for a foreign key id, a failed signature and a failed libsodium start, so the caller
// cannot tell them apart.
constexpr std::string_view kRejected = "Assinatura nao confere — artefato rejeitado";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Maps a symbol to its 6-bit value, or to -1 for anything else, '=' included.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet, padding required and canonical (unused bits zero); the error is the fault's description.
Result<std::string> base64_decode(std::string_view in) {
  // Empty input passes this test and decodes to an empty string; it is up to the callers to refuse
  // that.
  if (in.size() % 4 != 0) return err(fmt::format("comprimento invalido ({} caracteres)", in.size()));
  size_t pad = 0;
  // At most two trailing '=' count as padding. In "A===" the second character is therefore still
  // inside the loop below and is reported as misplaced padding at position 1.
  if (!in.empty() && in.back() == '=') pad = (in.size() >= 2 && in[in.size() - 2] == '=') ? 2 : 1;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  uint32_t acc = 0;
  for (size_t i = 0; i < in.size() - pad; ++i) {
    const int v = sextet(in[i]);
    if (v < 0) {
      if (in[i] == '=') return err(fmt::format("padding invalido na posicao {}", i));
      return err(fmt::format("simbolo invalido {} na posicao {}", static_cast<unsigned char>(in[i]), i));
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    // Four symbols fill 24 bits, which leave as three bytes; the casts keep the low 8 bits. "TWFu"
    // gives 19, 22, 5 and 46, so acc is 0x4D616E and the output is "Man".
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
    }
  }
  // acc still holds the symbols of the unfinished last group. "TQ==" gives 19 and 16, so acc is
  // 1232; its low 4 bits are zero and 1232 >> 4 is 77, 'M'. "TR==" would give 1233 and is refused,
  // so two different texts cannot decode to the same bytes.
  if (pad > 0) {
    const size_t last = in.size() - pad - 1;
    if (pad == 2) {  // 12 bits, 8 used
      if (acc & 0xF) return err(fmt::format("ultimo simbolo invalido {} na posicao {}", in[last], last));
      out.push_back(static_cast<char>(acc >> 4));
    } else {  // 18 bits, 16 used
      if (acc & 0x3) return err(fmt::format("ultimo simbolo invalido {} na posicao {}", in[last], last));
      // "TWE=" leaves acc at 79236: shifted by 10 it gives 77 ('M'), shifted by 2 its low byte is
      // 97 ('a').
      out.push_back(static_cast<char>(acc >> 10));
      out.push_back(static_cast<char>(acc >> 2));
    }
  }
  return out;
}

// Position of the first byte that is not part of a valid UTF-8 sequence, or npos.
size_t invalid_utf8_at(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    // min is the smallest code point that needs this many bytes; it serves to refuse overlong
    // forms below.
    uint32_t min = 0, cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; cp = c & 0x07; }
    else return i;
    // A sequence cut off by the end of the text is reported at its first byte, and the loop below
    // can then read without a bounds check.
    if (i + len > s.size()) return i;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. The bytes C0 AF decode
    // to 0x2F, which is below 0x80 and so fails.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

// The lines of a Minisign file; a carriage return before a line feed is not part of the line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Without a line feed nl is npos, and substr takes the whole rest as the last line.
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    // A line feed at the very end leaves the text empty, so it adds no empty line.
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Decoded from 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// The first three fields come from the 74 bytes of the second line (2 + 8 + 64); the comment and
// the global signature come from the third and fourth lines.
struct Signature {
  bool prehashed;
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

Result<std::string> decode_line(std::string_view line, size_t size, std::string_view what) {
  auto bytes = base64_decode(trim(line));
  if (!bytes) return err(fmt::format("{} em base64 invalida: {}", what, bytes.error()));
  // The exact size matters: the parsers copy from fixed offsets afterwards with no check of their
  // own.
  if (bytes->size() != size) return err(fmt::format("{} com tamanho invalido ({} bytes)", what, bytes->size()));
  return bytes;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  // Only the prefix is tested; the comment's text is not covered by any signature and is not used.
  if (lines.empty() || !lines[0].starts_with(kUntrusted)) return err("comentario nao confiavel ausente");
  if (lines.size() < 2) return err("linha da chave ausente");
  auto bytes = decode_line(lines[1], 2 + 8 + crypto_sign_PUBLICKEYBYTES, "chave");
  if (!bytes) return std::move(bytes).take_error();
  if (bytes->compare(0, 2, "Ed") != 0) return err("algoritmo da chave nao suportado");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.empty() || !lines[0].starts_with(kUntrusted)) return err("comentario nao confiavel ausente");
  if (lines.size() < 2) return err("linha da assinatura ausente");
  auto sig = decode_line(lines[1], 2 + 8 + crypto_sign_BYTES, "assinatura");
  if (!sig) return std::move(sig).take_error();
  Signature out;
  // The case of the second letter decides: "ED" signs a BLAKE2b digest, "Ed" the content itself.
  // verify_message is given its message accordingly.
  if (sig->compare(0, 2, "ED") == 0) out.prehashed = true;
  else if (sig->compare(0, 2, "Ed") == 0) out.prehashed = false;
  else return err("algoritmo da assinatura nao suportado");
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, out.signature.size(), out.signature.begin());
  if (lines.size() < 3 || !lines[2].starts_with(kTrusted)) return err("comentario confiavel ausente");
  // Kept byte for byte after the prefix, without trimming, because the global signature covers
  // exactly these bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (lines.size() < 4) return err("assinatura global ausente");
  auto global = decode_line(lines[3], crypto_sign_BYTES, "assinatura global");
  if (!global) return std::move(global).take_error();
  std::copy_n(global->begin(), out.global_signature.size(), out.global_signature.begin());
  return out;
}

// The signature over `message` (the content's digest for "ED", the content itself for "Ed"), then the global
// signature over the signature and the trusted comment.
bool verify_message(const PublicKey& key, const Signature& sig, std::string_view message) {
  if (crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.key.data()) != 0)
    return false;
  // The signed message here is the 64 signature bytes followed directly by the comment. It binds
  // the comment to this signature, so a changed comment fails even when the content is intact.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  return crypto_sign_verify_detached(sig.global_signature.data(),
                                     reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                     key.key.data()) == 0;
}

using Digest = std::array<unsigned char, crypto_generichash_BYTES_MAX>;  // BLAKE2b-512

// The view points into digest, which must stay alive while it is used.
std::string_view digest_view(const Digest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

struct Checkable {
  PublicKey key;
  Signature sig;
};

// The key and the signature, decoded and parsed, with the texts of each fault.
Result<Checkable> parse_key_and_signature(std::string_view signature_b64, std::string_view pubkey_b64) {
  // sodium_init may be called again for each check: it answers 1 when the library is already set
  // up, and only a negative value is a failure.
  if (sodium_init() < 0) return err(std::string(kRejected));
  auto key_text = decode_base64_text(pubkey_b64);
  if (!key_text) return std::move(key_text).take_error();
  auto key = parse_public_key(*key_text);
  if (!key) return err(fmt::format("Chave publica invalida: {}", key.error()));
  auto sig_text = decode_base64_text(signature_b64);
  if (!sig_text) return std::move(sig_text).take_error();
  auto sig = parse_signature(*sig_text);
  if (!sig) return err(fmt::format("Assinatura invalida: {}", sig.error()));
  return Checkable{*key, *sig};
}

// Unmaps on whichever return leaves the scope. MAP_FAILED marks that nothing was mapped, as for an
// empty file.
struct Mapping {
  void* data = MAP_FAILED;
  size_t length = 0;
  ~Mapping() {
    if (data != MAP_FAILED) ::munmap(data, length);
  }
};

}  // namespace

Result<std::string> decode_base64_text(std::string_view text) {
  auto bytes = base64_decode(trim(text));
  if (!bytes) return err(fmt::format("Erro ao decodificar base64: {}", bytes.error()));
  // The position in the error counts decoded bytes, not base64 characters.
  if (const size_t at = invalid_utf8_at(*bytes); at != std::string_view::npos)
    return err(fmt::format("base64 nao e UTF-8 valido: sequencia UTF-8 invalida na posicao {}", at));
  return bytes;
}

Status verify_artifact_signature(std::string_view content, std::string_view signature_b64,
                                 std::string_view pubkey_b64) {
  auto parsed = parse_key_and_signature(signature_b64, pubkey_b64);
  if (!parsed) return std::move(parsed).take_error();
  const auto& [key, sig] = *parsed;
  // The id only tells which key made the signature. A mismatch ends the check before any hashing;
  // a match proves nothing yet.
  if (key.key_id != sig.key_id) return err(std::string(kRejected));
  // Filled only for the prehashed form; otherwise content is passed below and the digest is not
  // read.
  Digest digest;
  if (sig.prehashed)
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
  if (!verify_message(key, sig, sig.prehashed ? digest_view(digest) : content)) return err(std::string(kRejected));
  return ok_status();
}

Status verify_artifact_file(int fd, std::string_view signature_b64, std::string_view pubkey_b64) {
  auto parsed = parse_key_and_signature(signature_b64, pubkey_b64);
  if (!parsed) return std::move(parsed).take_error();
  const auto& [key, sig] = *parsed;
  if (key.key_id != sig.key_id) return err(std::string(kRejected));  // no need to read a foreign file
  const auto read_error = [](const std::string& reason) {
    return err(fmt::format("Erro ao ler arquivo baixado: {}", reason));
  };
  if (sig.prehashed) {
    crypto_generichash_state state;
    // The output length is part of the BLAKE2b parameters, so it must be the same 64 bytes here
    // and in the final call for the digest to match.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    Status read = read_all_chunks(fd, [&](std::string_view chunk) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
      return ok_status();
    });
    // Checked before the digest is finished, so a failed read is reported as such and not as a
    // rejected signature made from half a file.
    if (!read) return read_error(read.error());
    Digest digest;
    crypto_generichash_final(&state, digest.data(), digest.size());
    if (!verify_message(key, sig, digest_view(digest))) return err(std::string(kRejected));
    return ok_status();
  }
  // The legacy form signs the content itself, and Ed25519 needs it in one piece: mapped, the kernel pages
  // the file in and out instead of the program holding a copy.
  struct stat st;
  if (::fstat(fd, &st) != 0) return read_error(last_os_error());
  if (!S_ISREG(st.st_mode)) return read_error(os_error_text(EINVAL));
  Mapping mapping;
  mapping.length = static_cast<size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file skips the mapping and is checked as an empty
  // message.
  if (mapping.length > 0) {
    mapping.data = ::mmap(nullptr, mapping.length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping.data == MAP_FAILED) return read_error(last_os_error());
    ::madvise(mapping.data, mapping.length, MADV_SEQUENTIAL);
  }
  // Points into the mapping, which is declared earlier and so stays in place until after
  // verify_message has returned.
  const std::string_view content(mapping.length ? static_cast<const char*>(mapping.data) : "", mapping.length);
  if (!verify_message(key, sig, content)) return err(std::string(kRejected));
  return ok_status();
}

}  // namespace tessivo::updater
