/*
 * Runs the updater's signature check against signatures made on the spot by the `minisign`
 * program, in the prehashed and the legacy form. Most contents go through the check twice, once
 * from memory and once from a descriptor, and `verify_file` fails the test when the two answers
 * differ. The first two tests share a key pair that signs and a foreign one that must be refused;
 * the third feeds malformed signatures and keys and expects the message to name the input at
 * fault. The last one covers the base64 decoder alone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "unit/updater/fixtures.h"
#include "updater/minisign.h"

using namespace tessivo::updater;
using namespace updater_test;

namespace {

// Compared in full, not as a prefix: a well-formed signature that does not match must give this
// text whichever part failed to match.
constexpr const char* kRejected = "Assinatura nao confere — artefato rejeitado";

// One key pair for the whole file: making keys is the slow part.
const KeyPair& key() {
  // Built at the first call and kept until the process ends, so the key files outlive each test
  // that signs with them.
  static const KeyPair k;
  return k;
}
const KeyPair& foreign_key() {
  static const KeyPair k;
  return k;
}

// Replaces one line of a Minisign file's text.
std::string with_line(const std::string& text, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  // `at` throws when the text has fewer lines than `index` needs, so a wrong index fails the test
  // instead of passing unnoticed.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoded bytes take three quarters of the text at most, so a buffer of the text's size is
  // enough; `len` then cuts it to the real length.
  std::string out(text.size(), '\0');
  size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(len);
  return out;
}

std::string nth_line(const std::string& text, size_t index) {
  std::stringstream ss(text);
  std::string l;
  // Counts from 0: index 1 is the line after the untrusted comment, which holds the key or the
  // signature.
  for (size_t i = 0; i <= index; ++i) std::getline(ss, l);
  return l;
}

// The check from a file on disk, as downloads are checked; it must agree with the check in memory.
tessivo::Status verify_file(const std::string& content, const std::string& signature_b64, const std::string& pubkey_b64) {
  TempDir dir;
  write_file(dir.path / "artefato", content);
  const int fd = ::open((dir.path / "artefato").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  auto st = verify_artifact_file(fd, signature_b64, pubkey_b64);
  ::close(fd);
  const auto in_memory = verify_artifact_signature(content, signature_b64, pubkey_b64);
  // Success is written as an empty string, so this catches both a different verdict and a
  // different message.
  EXPECT_EQ(st.ok() ? "" : st.error(), in_memory.ok() ? "" : in_memory.error());
  return st;
}

}  // namespace

TEST(VerifyArtifactSignature, AcceptsBothAlgorithmsWithTheRightKey) {
  const std::string content = random_bytes(5000);
  for (bool legacy : {false, true}) {
    const std::string sig = key().sign(content, legacy);
    // The first two base64 symbols hold the first 12 bits: "Ed" (0x45 0x64) gives 17 and 22, "RW";
    // "ED" (0x45 0x44) gives 17 and 20, "RU".
    EXPECT_EQ(nth_line(sig, 1).substr(0, 2), legacy ? "RW" : "RU") << "Ed / ED in the signature line";
    const auto st = verify_artifact_signature(content, base64(sig), key().pubkey_b64());
    EXPECT_TRUE(st.ok()) << (legacy ? "legacy: " : "prehashed: ") << (st.ok() ? "" : st.error());
    // Files served with a line feed at the end, key with surrounding blanks.
    EXPECT_TRUE(verify_artifact_signature(content, base64(sig) + "\n", "  " + key().pubkey_b64() + "\r\n").ok());
    // From the file: hashed piece by piece (several reads' worth), or mapped; an empty file too.
    for (const std::string& bytes : {content, random_bytes(300000, 3), std::string()}) {
      // Each size gets a signature of its own, since a signature holds for one content only.
      const auto from_file = verify_file(bytes, key().sign_b64(bytes, legacy), key().pubkey_b64());
      EXPECT_TRUE(from_file.ok()) << (legacy ? "legacy, " : "prehashed, ") << bytes.size() << " bytes: "
                                  << (from_file.ok() ? "" : from_file.error());
    }
  }
}

TEST(VerifyArtifactSignature, RejectsWhatTheKeyDidNotSign) {
  const std::string content = random_bytes(5000);
  std::string changed = content;
  // One bit flipped in the middle keeps the length, so only the bytes themselves can give the
  // change away.
  changed[2500] ^= 0x01;
  const std::string sig = key().sign(content);
  const std::string legacy_sig = key().sign(content, true);

  // Our public key carrying the foreign key's id: the ids match, so only the Ed25519 check can refuse.
  const std::string sig_b = foreign_key().sign(content);
  // The decoded key line is 2 bytes of algorithm, 8 of key id and 32 of key, so bytes 2 to 9 are
  // the id exchanged below.
  std::string our_line = unbase64(nth_line(read_file(key().pub_file()), 1));
  const std::string foreign_line = unbase64(nth_line(read_file(foreign_key().pub_file()), 1));
  our_line.replace(2, 8, foreign_line.substr(2, 8));
  const std::string forged_pub =
      base64(with_line(read_file(key().pub_file()), 1, base64(our_line)));
  std::string trusted_changed = with_line(sig, 2, "trusted comment: timestamp:1\tfile:outro");

  struct Case {
    const char* name;
    std::string content, signature_b64, pubkey_b64;
  } cases[] = {
      {"changed byte", changed, base64(sig), key().pubkey_b64()},
      {"changed byte, legacy", changed, base64(legacy_sig), key().pubkey_b64()},
      {"foreign key", content, base64(sig_b), key().pubkey_b64()},
      {"foreign key, same key id", content, base64(sig_b), forged_pub},
      {"trusted comment changed", content, base64(trusted_changed), key().pubkey_b64()},
      {"empty content", "", base64(sig), key().pubkey_b64()},
  };
  for (const auto& c : cases) {
    const auto st = verify_artifact_signature(c.content, c.signature_b64, c.pubkey_b64);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error(), kRejected) << c.name;
    // Only the failure is checked here; `verify_file` already compares the message with the one
    // from memory.
    EXPECT_FALSE(verify_file(c.content, c.signature_b64, c.pubkey_b64).ok()) << c.name;
  }
  // A descriptor that cannot be read says so.
  const auto unreadable = verify_artifact_file(-1, base64(sig), key().pubkey_b64());
  // The signature and key passed are good ones, so the descriptor is the only possible cause of
  // the error.
  EXPECT_TRUE(unreadable.error().starts_with("Erro ao ler arquivo baixado: ")) << unreadable.error();
}

TEST(VerifyArtifactSignature, NamesTheFaultyInput) {
  const std::string content = random_bytes(2000);
  const std::string sig = key().sign(content);
  const std::string pub = key().pubkey_b64();
  // Each case breaks one input and leaves the other valid. "QR==" is refused for its last symbol:
  // R is 010001, and the four bits that fall outside the byte must be zero, as in "QQ==". "-_8="
  // differs from valid base64 only in its alphabet.
  struct Case {
    const char* name;
    std::string signature_b64, pubkey_b64, expected_prefix;
  } cases[] = {
      {"raw signature file where base64 is expected", sig, pub, "Erro ao decodificar base64: "},
      {"padding left out", base64(sig).substr(0, base64(sig).find('=')), pub, "Erro ao decodificar base64: "},
      {"non-canonical last symbol", "QR==", pub, "Erro ao decodificar base64: "},
      {"url-safe alphabet", "-_8=", pub, "Erro ao decodificar base64: "},
      {"bytes that are not UTF-8", base64("\xff\xfe\x00"), pub, "base64 nao e UTF-8 valido: "},
      {"not a signature file", base64("ola\n"), pub, "Assinatura invalida: "},
      {"signature line cut short", base64(with_line(sig, 1, nth_line(sig, 1).substr(0, 40))), pub,
       "Assinatura invalida: "},
      {"no trusted comment", base64(with_line(sig, 2, "comment: x")), pub, "Assinatura invalida: "},
      {"raw key file where base64 is expected", base64(sig), read_file(key().pub_file()),
       "Erro ao decodificar base64: "},
      {"no key configured", base64(sig), "", "Chave publica invalida: "},
      {"a signature where the key belongs", base64(sig), base64(sig), "Chave publica invalida: "},
  };
  for (const auto& c : cases) {
    const auto st = verify_artifact_signature(content, c.signature_b64, c.pubkey_b64);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_TRUE(st.error().starts_with(c.expected_prefix)) << c.name << ": " << st.error();
    // The prefix alone is not enough: some detail must follow it.
    EXPECT_GT(st.error().size(), c.expected_prefix.size()) << c.name << ": the fault is described";
    EXPECT_FALSE(verify_file(content, c.signature_b64, c.pubkey_b64).ok()) << c.name;
  }
}

TEST(DecodeBase64Text, TrimsAndRequiresCanonicalPadding) {
  EXPECT_EQ(decode_base64_text(" \tb2zDoQ==\n").value(), "olá");
  EXPECT_EQ(decode_base64_text("").value(), "");
  // In turn: no padding, half the padding, a last symbol with stray bits (R where Q belongs),
  // padding in the middle, and a blank inside, which unlike those at the ends is not trimmed.
  for (const char* bad : {"b2zDoQ", "b2zDoQ=", "b2zDoR==", "b2z=DoQ=", "b2 zDoQ=="}) {
    const auto r = decode_base64_text(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().starts_with("Erro ao decodificar base64: ")) << r.error();
  }
}
