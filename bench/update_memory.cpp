// Peak memory of an update download: a 2 GiB body (announced, and not announced) that the size limit
// refuses, and signed updates of 256 MiB checked from the disk in both signature forms. The server runs in a
// process of its own, so only the download is measured. Prints, per case, the peak resident size above the
// start (VmHWM − VmRSS at the start), the median and the highest of 3 runs, and the outcome.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>
#include <sodium.h>

#include "bench/peak_memory.h"
#include "updater/download.h"

namespace {

namespace fs = std::filesystem;
using namespace tessivo;

constexpr uint64_t kMiB = 1024 * 1024;

// announced chooses between a stated length and a chunked body; legacy only changes how the file
// is signed.
struct Case {
  const char* what;
  uint64_t bytes;
  bool announced;
  bool signed_file;  // served from a signed file, else a generated body
  bool legacy;
};

// Serves "/download/app" (and its ".sig" when the case has one) until killed.
[[noreturn]] void serve(const Case& c, const fs::path& file, const std::string& signature, int port_pipe) {
  // The handlers hold references to this function's parameters, which stay alive because the
  // function does not return while the server listens.
  httplib::Server server;
  server.Get("/download/app.sig", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(signature, "text/plain");
  });
  server.Get("/download/app", [&](const httplib::Request&, httplib::Response& res) {
    // Sends one piece of at most 256 KiB per call, starting at offset. It is called after the
    // request handler has returned, so the providers below keep their own copy of it.
    auto provide = [&c, &file](size_t offset, httplib::DataSink& sink) {
      static const std::string pattern = [] {
        std::string p(256 * 1024, '\0');
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(i * 131 + 7);
        return p;
      }();
      static std::string buffer(256 * 1024, '\0');
      // The last piece is cut to what remains. offset must be below c.bytes, or the unsigned
      // subtraction would wrap; the chunked branch tests this before calling.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), c.bytes - offset));
      if (c.signed_file) {
        // Opened once per server process. pread takes its position from offset, so nothing depends
        // on where an earlier read stopped, and a short read returns false to abort the transfer.
        static const int fd = ::open(file.c_str(), O_RDONLY);
        if (::pread(fd, buffer.data(), n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) return false;
        return sink.write(buffer.data(), n);
      }
      return sink.write(pattern.data(), n);
    };
    // With a length the client can learn the size from the headers; in the chunked form it can
    // only count what arrives, until done() closes the body.
    if (c.announced) {
      res.set_content_provider(c.bytes, "application/octet-stream",
                               [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    } else {
      res.set_chunked_content_provider("application/octet-stream", [&c, provide](size_t offset, httplib::DataSink& sink) {
        if (offset >= c.bytes) {
          sink.done();
          return true;
        }
        return provide(offset, sink);
      });
    }
  });
  // The system picks a free port on the loopback address. It is bound before its number goes into
  // the pipe, so the reader gets a port this server already holds.
  const int port = server.bind_to_any_port("127.0.0.1");
  (void)!::write(port_pipe, &port, sizeof port);
  server.listen_after_bind();
  // Leaves at once, without exit handlers or flushing of stdio buffers.
  _exit(0);
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The length macro counts the closing zero byte, which the resize removes: 3 bytes need 5 places
// and give 4 characters.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// One download in a fresh process; answers the peak above the start in MiB, and the outcome.
double measure(const Case& c, const fs::path& dir, const std::string& pubkey, const std::string& signature,
               std::string& outcome) {
  // The first function serves, the second downloads and turns the result into the outcome text.
  // The port read from the pipe links the two.
  return bench::peak_of_fetch([&](int port_pipe) { serve(c, dir / "published", signature, port_pipe); },
                              [&](int port) -> std::string {
                                const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/download/";
                                updater::UpdaterSettings settings;
                                // The same base serves as the permitted prefix and as the start of
                                // both addresses, since the port is known only at run time.
                                settings.releases_prefix = base;
                                settings.pubkey = pubkey;
                                settings.exe_path = dir / "install" / "tessivo";
                                auto done = updater::download_and_replace_exe(settings, base + "app", base + "app.sig",
                                                                              nullptr);
                                return done ? std::string("accepted and swapped in") : done.error();
                              },
                              outcome);
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/tessivo-update-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  fs::create_directories(dir / "install");
  // -W makes a key without a password, so neither this command nor the later signing stops to ask
  // for one.
  const std::string keys = "minisign -G -W -f -p '" + (dir / "key.pub").string() + "' -s '" + (dir / "key.sec").string() +
                           "' >/dev/null 2>&1";
  if (std::system(keys.c_str()) != 0) {
    std::fprintf(stderr, "minisign is needed to sign the fixtures\n");
    return 1;
  }
  // The whole key file is encoded, comment line included, and the signature file is treated the
  // same way.
  const std::string pubkey = base64(read_text(dir / "key.pub"));

  const Case cases[] = {
      {"2 GiB body, announced", 2048 * kMiB, true, false, false},
      {"2 GiB body, not announced", 2048 * kMiB, false, false, false},
      {"signed 256 MiB, prehashed", 256 * kMiB, true, true, false},
      {"signed 256 MiB, legacy", 256 * kMiB, true, true, true},
  };
  for (const Case& c : cases) {
    std::string signature;
    if (c.signed_file) {
      {
        // Truncated for each signed case. The inner block closes the stream, so all data is
        // written before minisign reads the file.
        std::ofstream out(dir / "published", std::ios::binary | std::ios::trunc);
        std::string block(kMiB, '\0');
        // 256 rounds of 1 MiB give the 256 MiB file without holding it in memory here.
        for (uint64_t i = 0; i < c.bytes / kMiB; ++i) {
          randombytes_buf(block.data(), block.size());
          out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
      }
      // -l asks minisign for the legacy form, which signs the file's contents; otherwise it signs
      // their hash.
      const std::string sign = std::string("minisign -S ") + (c.legacy ? "-l " : "") + "-s '" + (dir / "key.sec").string() +
                               "' -m '" + (dir / "published").string() + "' -x '" + (dir / "published.sig").string() +
                               "' >/dev/null 2>&1";
      if (std::system(sign.c_str()) != 0) return 1;
      signature = base64(read_text(dir / "published.sig"));
    }
    std::vector<double> peaks;
    std::string outcome;
    for (int run = 0; run < 3; ++run) {
      // An accepted update replaces this file, so each run starts from a new one. The temporary
      // stream closes at the end of the statement.
      std::ofstream(dir / "install" / "tessivo") << "old";
      fs::permissions(dir / "install" / "tessivo", fs::perms::owner_all);
      // outcome is overwritten by each run, so the printed text is that of the third.
      peaks.push_back(measure(c, dir, pubkey, signature, outcome));
      fs::remove_all(dir / "install");  // the backup, the swapped-in download
      fs::create_directories(dir / "install");
    }
    std::sort(peaks.begin(), peaks.end());
    // peaks[1] is the median only because there are exactly three sorted runs.
    std::printf("%-28s peak above start: median %7.1f MiB, max %7.1f MiB  (%s)\n", c.what, peaks[1], peaks.back(),
                outcome.c_str());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
