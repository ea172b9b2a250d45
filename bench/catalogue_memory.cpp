// Peak memory of fetching the remote catalogue: a large real-looking one, and a server that answers far
// more than any catalogue. The server runs in a process of its own, so only the fetch is measured.
// Prints, per case, the median and the highest of the peak resident size above the start, over 3 runs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <httplib.h>

#include "api/songs_api.h"
#include "bench/peak_memory.h"
#include "support/json.h"

namespace {

using namespace tessivo;

std::string song(size_t i) {
  std::string lyrics;
  for (int line = 0; line < 36; ++line) lyrics += "Santo santo santo é o Senhor Deus todo poderoso\\n";
  return "{\"id\":\"id-" + std::to_string(i) + "\",\"number\":" + std::to_string(i + 1) + ",\"title\":\"Louvor " +
         std::to_string(i) + "\",\"lyrics\":\"" + lyrics +
         "\",\"collection_name\":\"Coletânea KTZ\",\"theme_name\":\"Adoração\",\"audio_url\":null,\"subtitle\":null}";
}

// Serves the catalogue as one chunked answer (no Content-Length), made as it is sent: `piece` appends the
// next part of the text and says whether it was the last.
template <typename Piece>
[[noreturn]] void serve_chunked(int port_pipe, Piece piece) {
  httplib::Server server;
  server.Get("/public/zorvanes", [piece](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [piece](size_t, httplib::DataSink& sink) mutable {
      std::string text;
      const bool last = piece(text);
      sink.write(text.data(), text.size());
      if (last) sink.done();
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  (void)!::write(port_pipe, &port, sizeof port);
  server.listen_after_bind();
  _exit(0);
}

// `songs` songs in one array.
[[noreturn]] void serve(size_t songs, int port_pipe) {
  serve_chunked(port_pipe, [songs, next = size_t{0}](std::string& piece) mutable {
    if (next == 0) piece = "[";
    for (int k = 0; k < 256 && next < songs; ++k, ++next) piece += (next ? "," : "") + song(next);
    if (next == songs) piece += "]";
    return next == songs;
  });
}

// One record whose subtitle is `blocks` empty blocks: three bytes of text a block, the least a value takes.
[[noreturn]] void serve_empty_blocks(size_t blocks, int port_pipe) {
  serve_chunked(port_pipe, [blocks, next = size_t{0}](std::string& piece) mutable {
    if (next == 0) piece = R"([{"id":"v","title":"V","lyrics":"","collection_name":"","theme_name":"-","subtitle":[)";
    for (int k = 0; k < 65536 && next < blocks; ++k, ++next) piece += next ? ",\"\"" : "\"\"";
    if (next == blocks) piece += "]}]";
    return next == blocks;
  });
}

// One fetch in a fresh process; answers the peak above the start in MiB, and the outcome.
double measure(size_t songs, bool empty_blocks, std::string& outcome) {
  return bench::peak_of_fetch([songs, empty_blocks](int port_pipe) {
                                if (empty_blocks) serve_empty_blocks(songs, port_pipe);
                                serve(songs, port_pipe);
                              },
                              [](int port) -> std::string {
                                auto records = api::fetch_song_catalogue(
                                    api::SongsApi{"http://127.0.0.1:" + std::to_string(port), "k"});
                                return records ? std::to_string(records->size()) + " songs" : records.error();
                              },
                              outcome);
}

}  // namespace

int main() {
  const size_t body_bytes = song(1).size() + 1;
  struct Case {
    const char* what;
    size_t songs;  // or blocks
    bool empty_blocks;
    size_t bytes_each;
  } cases[] = {{"catalogue of 40,000 songs", 40000, false, body_bytes},
               {"answer of about 1 GiB", (1ull << 30) / body_bytes, false, body_bytes},
               {"32 MiB of empty blocks", (32ull << 20) / 3, true, 3},
               {"empty blocks up to the budget", kMaxJsonValues - 16, true, 3}};
  for (const Case& c : cases) {
    std::vector<double> peaks;
    std::string outcome;
    for (int run = 0; run < 3; ++run) peaks.push_back(measure(c.songs, c.empty_blocks, outcome));
    std::sort(peaks.begin(), peaks.end());
    std::printf("%-28s body %5.0f MiB  peak above start: median %7.1f MiB, max %7.1f MiB  (%s)\n", c.what,
                c.songs * c.bytes_each / 1048576.0, peaks[1], peaks.back(), outcome.c_str());
  }
}
