#pragma once
// Update fixtures made on the spot with the system's `minisign`: a fresh key pair without a password per
// fixture, so no private key ever lives in the repository.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace updater_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string random_bytes(size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A temporary folder removed at the end of the test.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tessivo-updater-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

// A key pair in its own folder; signs files in both algorithms.
struct KeyPair {
  TempDir dir;
  KeyPair() {
    const auto cmd = fmt::format("minisign -G -W -f -p '{}' -s '{}' >/dev/null 2>&1", pub_file().string(),
                                 secret_file().string());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "minisign -G";
  }
  fs::path pub_file() const { return dir.path / "key.pub"; }
  fs::path secret_file() const { return dir.path / "key.secret"; }
  std::string pubkey_b64() const { return base64(read_file(pub_file())); }

  // The Minisign signature file's text for `content`; `legacy` signs the content itself ("Ed").
  std::string sign(const std::string& content, bool legacy = false,
                   const std::string& trusted = "timestamp:0\tfile:artefato") const {
    const auto file = dir.path / "artefato";
    const auto sig = dir.path / "artefato.minisig";
    write_file(file, content);
    const auto cmd = fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}' -t '{}' >/dev/null 2>&1",
                                 legacy ? "-l" : "", secret_file().string(), file.string(), sig.string(), trusted);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "minisign -S";
    return read_file(sig);
  }
  std::string sign_b64(const std::string& content, bool legacy = false) const { return base64(sign(content, legacy)); }
};

}  // namespace updater_test
