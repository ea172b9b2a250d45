// The two custom schemes: tessivo:// serves the embedded pages from memory, tessivo-file:// serves files of
// the data folder, only inside the asset scope (matched on the canonical path).
#include <gio/gio.h>

#include <filesystem>

#include "lib/assets.h"
#include "shell/shell_internal.h"

namespace tessivo::shell {

namespace {

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const std::string& mime) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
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
  const std::string mime = mime_type_for(asset->key, *bytes);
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
  const PathAccess access = from_localhost(request, kFileScheme) && path
                                ? check_path_access(*path, {app->config().asset_protocol_scope})
                                : PathAccess::outside;
  if (access == PathAccess::missing) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "arquivo não encontrado");
    return;
  }
  if (access != PathAccess::allowed) {
    finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "fora do escopo permitido");
    return;
  }
  const auto resolved = canonical_path(*path);
  if (!resolved) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  const std::string canonical = *resolved;
  GFile* file = g_file_new_for_path(canonical.c_str());
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  GFileInfo* info = stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr) : nullptr;
  if (!stream) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, error ? error->message : "not found");
    if (error) g_error_free(error);
    g_object_unref(file);
    return;
  }
  // A peek at the first bytes names files whose extension says nothing.
  char head[16] = {0};
  std::string content;
  {
    std::FILE* f = std::fopen(canonical.c_str(), "rb");
    if (f) {
      content.assign(head, std::fread(head, 1, sizeof head, f));
      std::fclose(f);
    }
  }
  const gint64 size = info ? g_file_info_get_size(info) : -1;
  finish(request, G_INPUT_STREAM(stream), size, mime_type_for(canonical, content));
  if (info) g_object_unref(info);
  g_object_unref(stream);
  g_object_unref(file);
}

}  // namespace

void register_schemes(ShellApp& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_asset, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, kFileScheme, serve_data_file, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, kFileScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace tessivo::shell
