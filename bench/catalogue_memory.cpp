// Peak memory of fetching the remote catalogue: a large real-looking one, and a server that answers far
// more than any catalogue. The server runs in a process of its own, so only the fetch is measured.
// Prints, per case, the median and the highest of the peak resident size above the start, over 3 runs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "api/songs_api.h"

namespace {

using namespace tessivo;

std::string song(size_t i) {
  std::string lyrics;
  for (int line = 0; line < 36; ++line) lyrics += "Santo santo santo é o Senhor Deus todo poderoso\\n";
  return "{\"id\":\"id-" + std::to_string(i) + "\",\"number\":" + std::to_string(i + 1) + ",\"title\":\"Louvor " +
         std::to_string(i) + "\",\"lyrics\":\"" + lyrics +
         "\",\"collection_name\":\"Coletânea KTZ\",\"theme_name\":\"Adoração\",\"audio_url\":null,\"subtitle\":null}";
}

// Serves `songs` songs as one chunked array (no Content-Length), made as it is sent.
[[noreturn]] void serve(size_t songs, int port_pipe) {
  httplib::Server server;
  server.Get("/public/zorvanes", [songs](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [songs](size_t, httplib::DataSink& sink) {
      static size_t next = 0;
      std::string piece = next == 0 ? "[" : "";
      for (int k = 0; k < 256 && next < songs; ++k, ++next) piece += (next ? "," : "") + song(next);
      if (next == songs) piece += "]";
      sink.write(piece.data(), piece.size());
      if (next == songs) sink.done();
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  (void)!::write(port_pipe, &port, sizeof port);
  server.listen_after_bind();
  _exit(0);
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

// One fetch in a fresh process; answers the peak above the start in MiB, and the outcome.
double measure(size_t songs, std::string& outcome) {
  int ports[2], result[2];
  if (::pipe(ports) != 0 || ::pipe(result) != 0) return -1;
  const pid_t server = ::fork();
  if (server == 0) serve(songs, ports[1]);
  int port = 0;
  (void)!::read(ports[0], &port, sizeof port);
  const pid_t client = ::fork();
  if (client == 0) {
    const long start = status_kib("VmRSS:");
    auto records = api::fetch_song_catalogue(api::SongsApi{"http://127.0.0.1:" + std::to_string(port), "k"});
    const double peak = (status_kib("VmHWM:") - start) / 1024.0;
    char text[256];
    std::snprintf(text, sizeof text, "%.1f %s", peak,
                  records ? (std::to_string(records->size()) + " songs").c_str() : records.error().substr(0, 120).c_str());
    (void)!::write(result[1], text, std::strlen(text) + 1);
    _exit(0);
  }
  char text[256] = {0};
  (void)!::read(result[0], text, sizeof text - 1);
  ::waitpid(client, nullptr, 0);
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  for (int fd : {ports[0], ports[1], result[0], result[1]}) ::close(fd);
  char* rest = nullptr;
  const double peak = std::strtod(text, &rest);
  outcome = rest && *rest ? rest + 1 : "";
  return peak;
}

}  // namespace

int main() {
  const size_t body_bytes = song(1).size() + 1;
  struct Case {
    const char* what;
    size_t songs;
  } cases[] = {{"catalogue of 40,000 songs", 40000}, {"answer of about 1 GiB", (1ull << 30) / body_bytes}};
  for (const Case& c : cases) {
    std::vector<double> peaks;
    std::string outcome;
    for (int run = 0; run < 3; ++run) peaks.push_back(measure(c.songs, outcome));
    std::sort(peaks.begin(), peaks.end());
    std::printf("%-28s body %5.0f MiB  peak above start: median %7.1f MiB, max %7.1f MiB  (%s)\n", c.what,
                c.songs * body_bytes / 1048576.0, peaks[1], peaks.back(), outcome.c_str());
  }
}
