// The audio cache served to the page's <audio> over loopback HTTP. The web engine's media player loads only
// http(s) and blob addresses (a custom scheme never reaches it: "source not supported"), and a blob would
// hold a whole recording in memory. Here a recording is read in small pieces from its opened descriptor,
// from where the player asks (a Range request after a seek).
//
// Only this process's pages learn the address: it binds 127.0.0.1 alone, every path starts with a random
// token made at start, the Host must be that address (no other name resolving to it), and it answers only
// GET and HEAD of a file inside the audio cache, as the file scheme would open it.
#include <libsoup/soup.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>

#include "lib/assets.h"
#include "lib/byte_range.h"
#include "lib/read_file.h"
#include "shell/shell_internal.h"
#include "support/data_dir.h"
#include "support/log.h"
#include "support/thread_start.h"

namespace tessivo::shell {

namespace {

constexpr gsize kPiece = 64 * 1024;

struct MediaServer {
  std::string token;  // the first path segment
  std::string host;   // "127.0.0.1:port", the only Host answered
  std::string base;   // "http://127.0.0.1:port/token"
  std::vector<AccessScope> scopes;
};

// One answer's body, read piece by piece as the connection takes it.
struct Transfer {
  RegularFile file;
  std::uint64_t next = 0;
  std::uint64_t end = 0;
};

void refuse(SoupServerMessage* msg, guint status) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, nullptr, 0);
}

// After each piece is written, the next is read; the last one completes the body.
void write_next_piece(SoupServerMessage* msg, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (t->next >= t->end) {
    soup_message_body_complete(body);
    return;
  }
  const gsize want = static_cast<gsize>(std::min<std::uint64_t>(kPiece, t->end - t->next));
  char* piece = static_cast<char*>(g_malloc(want));
  ssize_t n;
  do n = ::pread(t->file.fd, piece, want, static_cast<off_t>(t->next));
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // Shrunk or unreadable since it was opened: the promised length cannot be kept, so the connection ends
    // and the player sees a cut body instead of waiting for bytes that never come.
    g_free(piece);
    if (GSocket* socket = soup_server_message_get_socket(msg)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    soup_message_body_complete(body);
    return;
  }
  t->next += static_cast<std::uint64_t>(n);
  soup_message_body_append(body, SOUP_MEMORY_TAKE, piece, static_cast<gsize>(n));
}

bool inside_audio_cache(const std::string& canonical) {
  auto data = app_data_dir();
  if (!data) return false;
  std::error_code ec;
  const auto folder = std::filesystem::canonical(*data / "audio_cache", ec);
  if (ec) return false;
  const std::string prefix = folder.string() + "/";
  return canonical.size() > prefix.size() && canonical.compare(0, prefix.size(), prefix) == 0;
}

void serve(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  const auto* server = static_cast<const MediaServer*>(data);
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  const char* host = soup_message_headers_get_one(request, "Host");
  if (!host || server->host != host) return refuse(msg, SOUP_STATUS_FORBIDDEN);
  const char* method = soup_server_message_get_method(msg);
  const bool head = method == SOUP_METHOD_HEAD;
  if (method != SOUP_METHOD_GET && !head) return refuse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);

  const char* raw = g_uri_get_path(soup_server_message_get_uri(msg));
  const std::string_view path = raw ? raw : "";
  const std::string prefix = "/" + server->token + "/";
  if (path.size() <= prefix.size() || sodium_memcmp(path.data(), prefix.data(), prefix.size()) != 0)
    return refuse(msg, SOUP_STATUS_NOT_FOUND);
  auto file_path = percent_decode(path.substr(prefix.size() - 1));
  if (!file_path) return refuse(msg, SOUP_STATUS_NOT_FOUND);

  auto opened = open_scoped_file(*file_path, server->scopes);
  auto* scoped = std::get_if<ScopedFile>(&opened);
  if (!scoped) {
    const auto why = std::get<FileRefused>(opened).why;
    return refuse(msg, why == FileRefused::Why::outside || why == FileRefused::Why::refused_picture ? SOUP_STATUS_FORBIDDEN
                                                                                                    : SOUP_STATUS_NOT_FOUND);
  }
  if (!inside_audio_cache(scoped->canonical)) return refuse(msg, SOUP_STATUS_FORBIDDEN);

  char head_bytes[16] = {0};
  const ssize_t peeked = ::pread(scoped->file.fd, head_bytes, std::min<std::uint64_t>(sizeof head_bytes, scoped->file.size), 0);
  const std::string mime = recording_mime_type(scoped->canonical, std::string_view(head_bytes, peeked > 0 ? static_cast<size_t>(peeked) : 0));
  const ByteRangeAnswer range = answer_range(
      [&]() -> std::optional<std::string_view> {
        const char* r = soup_message_headers_get_one(request, "Range");
        return r ? std::optional<std::string_view>(r) : std::nullopt;
      }(),
      scoped->file.size);

  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(response, "Accept-Ranges", "bytes");
  soup_message_headers_replace(response, "Cache-Control", "no-store");
  soup_message_headers_replace(response, "X-Content-Type-Options", "nosniff");
  if (range.status == 416) {
    soup_message_headers_replace(response, "Content-Range", range.content_range.c_str());
    return refuse(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
  }
  soup_message_headers_set_content_type(response, mime.c_str(), nullptr);
  if (range.status == 206) soup_message_headers_replace(response, "Content-Range", range.content_range.c_str());
  soup_message_headers_set_encoding(response, SOUP_ENCODING_CONTENT_LENGTH);
  soup_message_headers_set_content_length(response, static_cast<goffset>(range.length));
  soup_server_message_set_status(msg, static_cast<guint>(range.status), nullptr);

  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_set_accumulate(body, FALSE);  // a piece is let go once written
  if (head || range.length == 0) {
    soup_message_body_complete(body);
    return;
  }
  auto* transfer = new Transfer{std::move(scoped->file), range.offset, range.offset + range.length};
  g_object_set_data_full(G_OBJECT(msg), "tessivo-transfer", transfer, [](gpointer p) { delete static_cast<Transfer*>(p); });
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(write_next_piece), transfer);
  write_next_piece(msg, transfer);
}

// Runs the server on a thread and main context of its own: reading pieces never waits behind the windows.
std::string start(const std::vector<AccessScope>& scopes) {
  if (sodium_init() < 0) return {};
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  auto* server = new MediaServer{hex, {}, {}, scopes};  // lives as long as the process

  std::promise<std::string> started;
  auto base = started.get_future();
  try {
    start_thread("audio", [server, &started] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      SoupServer* soup = soup_server_new("server-header", "", nullptr);
      GError* error = nullptr;
      if (!soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        log_err(std::string("[audio] Servidor de áudio local não iniciado: ") + (error ? error->message : ""));
        if (error) g_error_free(error);
        started.set_value({});
        return;
      }
      GSList* uris = soup_server_get_uris(soup);
      const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      server->host = "127.0.0.1:" + std::to_string(port);
      server->base = "http://" + server->host + "/" + server->token;
      soup_server_add_handler(soup, "/", serve, server, nullptr);
      started.set_value(server->base);
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop);
    }).detach();
  } catch (const std::exception& e) {
    log_err(std::string("[audio] Servidor de áudio local não iniciado: ") + e.what());
    return {};
  }
  return base.get();
}

}  // namespace

namespace {
std::string g_base;  // written once, before any page is made
}

void start_media_server(const ShellApp& app) {
  if (g_base.empty()) g_base = start({app.config().asset_protocol_scope});
}

const std::string& media_base() { return g_base; }

}  // namespace tessivo::shell
