// One running instance per user, without a message bus: an exclusive lock on a file in the user's runtime
// folder, and a Unix socket beside it on which a second start hands over its command line and working
// folder. The lock dies with its process, so a crash never blocks the next start; a socket file left behind
// is replaced by whoever holds the lock.
#include <fcntl.h>
#include <sys/file.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "support/thread_start.h"
#include "platform/second_start.h"
#include "shell/shell_internal.h"
#include "support/log.h"

namespace tessivo::shell {

namespace {

int g_lock_fd = -1;
int g_listen_fd = -1;
std::string g_socket_path;

std::string runtime_folder() {
  // GLib's rule: $XDG_RUNTIME_DIR, else the user's cache folder.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return xdg;
  return g_get_user_cache_dir();
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// The second start: hand over, then the caller exits 0.
void hand_over(const std::string& path, int argc, char** argv) {
  Json args = Json::array();
  for (int i = 0; i < argc; ++i) args.push_back(std::string(argv[i]));
  char cwd[4096] = {0};
  Json message{{"args", args}, {"cwd", getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string()}};
  const std::string text = to_json_text(message) + "\n";
  // The running instance may still be starting: give it a moment to open its socket.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = socket_address(path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      write_all(fd, text);
      ::close(fd);
      return;
    }
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

struct Listening {
  std::function<void(std::vector<std::string>, std::string)> on_second_start;
};

// Hand-overs being read: a few at a time, each on its own thread, so no client can hold the GTK thread.
std::atomic<int> g_readers{0};
constexpr int kMaxReaders = 32;
constexpr std::chrono::seconds kHandOverBudget{2};

struct Arrived {
  Listening* listening;
  SecondStart start;
};

gboolean deliver_second_start(gpointer data) {
  std::unique_ptr<Arrived> arrived(static_cast<Arrived*>(data));
  arrived->listening->on_second_start(std::move(arrived->start.args), std::move(arrived->start.cwd));
  return G_SOURCE_REMOVE;
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
  auto* listening = static_cast<Listening*>(data);
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only the same user may hand over a command line.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid() ||
      g_readers.load() >= kMaxReaders) {
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  ++g_readers;
  try {
    start_thread("single-instance", [client, listening] {
      // A garbled or late hand-over still means someone started the program again.
      SecondStart start = read_second_start(client, kHandOverBudget);
      ::close(client);
      --g_readers;
      g_main_context_invoke(nullptr, deliver_second_start, new Arrived{listening, std::move(start)});
    }).detach();
  } catch (const std::system_error&) {
    --g_readers;
    ::close(client);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool claim_single_instance(const std::string& identifier,
                           std::function<void(std::vector<std::string>, std::string)> on_second_start, int argc,
                           char** argv) {
  const std::string folder = runtime_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  const std::string lock_path = folder + "/" + identifier + ".lock";
  g_socket_path = folder + "/" + identifier + ".sock";
  // O_CLOEXEC: programs this one starts must not inherit the lock.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_err("single-instance: não foi possível abrir " + lock_path);
    return true;  // without a lock file the program still runs
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    hand_over(g_socket_path, argc, argv);
    return false;
  }
  g_lock_fd = fd;
  ::unlink(g_socket_path.c_str());  // left by an instance that crashed
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr = socket_address(g_socket_path);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    log_err("single-instance: não foi possível abrir o socket " + g_socket_path);
    if (listen_fd >= 0) ::close(listen_fd);
    return true;
  }
  ::chmod(g_socket_path.c_str(), 0600);
  g_listen_fd = listen_fd;
  g_unix_fd_add(listen_fd, G_IO_IN, on_connection, new Listening{std::move(on_second_start)});
  return true;
}

void release_single_instance() {
  if (g_listen_fd >= 0) {
    ::close(g_listen_fd);
    g_listen_fd = -1;
    ::unlink(g_socket_path.c_str());
  }
  if (g_lock_fd >= 0) {
    ::close(g_lock_fd);
    g_lock_fd = -1;
  }
}

}  // namespace tessivo::shell
