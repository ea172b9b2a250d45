#pragma once
// Peak memory of one network fetch: the server runs in a process of its own and the fetch in another, so
// only the fetch is measured.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

inline long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

// `serve` writes its port (an int) to the pipe it is given and then serves until killed; `fetch` gets that
// port and answers its outcome. Answers the peak resident size above the fetch's start in MiB (VmHWM −
// VmRSS at the start); `outcome` receives the fetch's text.
inline double peak_of_fetch(const std::function<void(int port_pipe)>& serve,
                            const std::function<std::string(int port)>& fetch, std::string& outcome) {
  int ports[2], result[2];
  if (::pipe(ports) != 0 || ::pipe(result) != 0) return -1;
  const pid_t server = ::fork();
  if (server == 0) {
    serve(ports[1]);
    _exit(0);
  }
  int port = 0;
  (void)!::read(ports[0], &port, sizeof port);
  const pid_t client = ::fork();
  if (client == 0) {
    const long start = status_kib("VmRSS:");
    const std::string said = fetch(port);
    const double peak = (status_kib("VmHWM:") - start) / 1024.0;
    char text[512];
    std::snprintf(text, sizeof text, "%.1f %s", peak, said.substr(0, 400).c_str());
    (void)!::write(result[1], text, std::strlen(text) + 1);
    _exit(0);
  }
  char text[512] = {0};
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

}  // namespace bench
