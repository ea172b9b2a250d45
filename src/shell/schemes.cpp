// The two custom schemes: tessivo:// serves the embedded pages from memory, tessivo-file:// serves files of
// the data folder, only inside the asset scope (matched on the canonical path).
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "lib/assets.h"
#include "lib/read_file.h"
#include "shell/shell_internal.h"
#include "support/files.h"
#include "support/os_error.h"

namespace tessivo::shell {

namespace {

// A descriptor read no further than the size it had when it was checked; GInputStream runs the reads of an
// asynchronous consumer on its worker threads.
struct BoundedFdStream {
  // Must stay the first member: the casts between GInputStream and BoundedFdStream rely on both
  // starting at the same address.
  GInputStream parent;
  // Owned by the stream; -1 means there is none or it is already closed.
  int fd;
  guint64 left;
};
struct BoundedFdStreamClass {
  GInputStreamClass parent_class;
};

// Generates bounded_fd_stream_get_type and bounded_fd_stream_parent_class, and finds the
// class_init and init functions below by this name prefix.
G_DEFINE_TYPE(BoundedFdStream, bounded_fd_stream, G_TYPE_INPUT_STREAM)

gssize bounded_fd_stream_read(GInputStream* base, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<BoundedFdStream*>(base);
  // With 10000 bytes left and a buffer of 8192, a full first read leaves 1808, the second asks for
  // 1808, and the third wants 0 and reports the end. A file that grows meanwhile therefore never
  // yields more than the announced length.
  const gsize want = static_cast<gsize>(std::min<guint64>(count, self->left));
  if (want == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(self->fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), last_os_error().c_str());
      return -1;
    }
    // A read may return less than asked, so only what arrived is subtracted. If the file has
    // shrunk, n is 0, which the consumer sees as the end of the stream.
    self->left -= static_cast<guint64>(n);
    return n;
  }
}

gboolean bounded_fd_stream_close(GInputStream* base, GCancellable*, GError**) {
  auto* self = reinterpret_cast<BoundedFdStream*>(base);
  if (self->fd >= 0) ::close(self->fd);
  // Makes a second close harmless: finalize calls this again after an ordinary close, when the
  // number may already belong to another open file.
  self->fd = -1;
  return TRUE;
}

void bounded_fd_stream_finalize(GObject* object) {
  bounded_fd_stream_close(G_INPUT_STREAM(object), nullptr, nullptr);
  // Chaining up comes last, since the parent's finalize ends the instance's life.
  G_OBJECT_CLASS(bounded_fd_stream_parent_class)->finalize(object);
}

void bounded_fd_stream_class_init(BoundedFdStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bounded_fd_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_fd_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = bounded_fd_stream_close;
}

void bounded_fd_stream_init(BoundedFdStream* self) {
  // GObject zero-fills new instances, and 0 is a valid descriptor: without this, a stream dropped
  // before it got a file would close standard input.
  self->fd = -1;
  self->left = 0;
}

// Takes the descriptor.
GInputStream* bounded_fd_stream_new(int fd, guint64 size) {
  auto* self = static_cast<BoundedFdStream*>(g_object_new(bounded_fd_stream_get_type(), nullptr));
  self->fd = fd;
  self->left = size;
  return G_INPUT_STREAM(self);
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The success path of both schemes. The response takes its own reference to the stream, so callers
// still drop theirs afterwards.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& mime) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Pages live on kOrigin, so a tessivo-file request is cross-origin for them; this header lets
  // that one origin read the answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

bool from_localhost(WebKitURISchemeRequest* request, const char* scheme) {
  const std::string prefix = std::string(scheme) + "://localhost/";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

void serve_page_asset(WebKitURISchemeRequest* request, gpointer) {
  if (!from_localhost(request, kPageScheme)) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const PackedAsset* asset = resolve_page_asset(web_assets(), path ? path : "/");
  if (!asset) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  auto bytes = unpack_asset(*asset);
  if (!bytes) {
    finish_error(request, G_IO_ERROR_FAILED, bytes.error().c_str());
    return;
  }
  // Has to come before the move below, which empties the bytes it looks at.
  const std::string mime = mime_type_for(asset->key, *bytes);
  // WebKit may read the stream after this function has returned, so the text moves to the heap and
  // is deleted with the last reference to the GBytes, without being copied.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  finish(request, stream, static_cast<gint64>(g_bytes_get_size(gbytes)), mime);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

void serve_data_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  auto path = percent_decode(raw ? raw : "");
  if (!from_localhost(request, kFileScheme) || !path) {
    finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "fora do escopo permitido");
    return;
  }
  auto opened = open_scoped_file(*path, {app->config().asset_protocol_scope});
  if (auto* refused = std::get_if<FileRefused>(&opened)) {
    switch (refused->why) {
      case FileRefused::Why::missing:
        finish_error(request, G_IO_ERROR_NOT_FOUND, "arquivo não encontrado");
        break;
      // Answered with the same words as a wrong host or an undecodable path above.
      case FileRefused::Why::invalid:
      case FileRefused::Why::outside:
        finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "fora do escopo permitido");
        break;
      case FileRefused::Why::gone:
        finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
        break;
      case FileRefused::Why::unreadable:
        finish_error(request, G_IO_ERROR_NOT_FOUND, refused->detail.c_str());
        break;
      case FileRefused::Why::refused_picture:  // an <img> would decode the whole picture
        finish_error(request, G_IO_ERROR_FAILED, refused->detail.c_str());
        break;
    }
    return;
  }
  // References into `opened`, which must stay alive until the end of the function.
  auto& [file, canonical] = std::get<ScopedFile>(opened);
  // A peek at the first bytes names files whose extension says nothing.
  char head[16] = {0};
  // pread leaves the file offset alone, so the stream still starts at byte 0; a plain read would
  // cost the page up to 16 bytes. A 5-byte file is asked for 5.
  const ssize_t peeked = ::pread(file.fd, head, std::min<uint64_t>(sizeof head, file.size), 0);
  // A failed peek counts as empty content and does not fail the request.
  const std::string content(head, peeked > 0 ? static_cast<size_t>(peeked) : 0);
  const gint64 size = static_cast<gint64>(file.size);
  // The stream now owns the descriptor and closes it; the length announced and the stream's limit
  // are the same size.
  GInputStream* stream = bounded_fd_stream_new(file.release(), file.size);
  finish(request, stream, size, mime_type_for(canonical, content));
  g_object_unref(stream);
}

}  // namespace

void register_schemes(ShellApp& app, WebKitWebContext* context) {
  start_media_server(app);
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_asset, &app, nullptr);
  // The handler casts this pointer back to reach the asset scope. No destroy notify is given, so
  // the app must outlive the context's use of it.
  webkit_web_context_register_uri_scheme(context, kFileScheme, serve_data_file, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, kFileScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    // Works together with the Access-Control-Allow-Origin header set in finish: WebKit lets pages
    // make CORS requests to a custom scheme only once it is registered so.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace tessivo::shell
