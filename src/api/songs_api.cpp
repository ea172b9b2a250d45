/*
 * Fetches the song catalogue and single setlists over HTTP and turns each answer into records or
 * an error text. A fetch sends its request through one shared client, then checks the status, then
 * the body, and only then decodes. Each step returns early on failure, so a decoder sees only the
 * body of a successful, fully read response.
 */
#include "api/songs_api.h"

#include <fmt/format.h>

#include "support/build_settings.h"

namespace tessivo::api {

SongsApi songs_api_from_build() {
  const BuildSettings& settings = build_settings();
  return SongsApi{std::string(settings.songs_api_base), std::string(settings.songs_api_key)};
}

net::Client& songs_api_client() {
  static net::Client client;  // thread-safe one-time creation
  return client;
}

// An error here means that no response came at all. A 404, a 500 or a body that broke off still
// counts as a response, and the caller must judge it.
Result<net::Response> songs_api_get(const SongsApi& api, std::string_view path) {
  net::Request request;
  request.url = api.base_url + std::string(path);
  request.headers = {{"x-api-key", api.api_key, true}};
  request.connect_timeout = api.connect_timeout;
  request.timeout = api.timeout;
  request.stall_timeout = api.stall_timeout;
  request.max_body_bytes = api.max_body_bytes;
  auto response = songs_api_client().send(request);
  if (!response) return err(fmt::format("Erro ao conectar com API: {}", response.error()));
  return response;
}

// The status is tested first, so a 500 whose body also broke off is reported as a 500.
Result<std::string> songs_api_body(net::Response&& response) {
  if (!response.success()) return err(fmt::format("API retornou status {}", net::status_with_phrase(response.status)));
  if (!response.body_error.empty()) return err(fmt::format("Erro ao deserializar resposta: {}", response.body_error));
  return std::move(response.body);
}

Result<std::vector<ApiZorvane>> fetch_song_catalogue(const SongsApi& api) {
  auto response = songs_api_get(api, "/public/zorvanes");
  if (!response) return std::move(response).take_error();
  auto body = songs_api_body(std::move(*response));
  if (!body) return std::move(body).take_error();
  return decode_catalogue(*body);
}

Result<std::vector<SetlistItem>> fetch_setlist(const SongsApi& api, std::string_view setlist_id) {
  auto response = songs_api_get(api, "/public/setlists/" + percent_encode_segment(setlist_id));
  if (!response) return std::move(response).take_error();
  // Must come before songs_api_body, which would turn a 404 into the general status error.
  if (response->status == 404) return err("Setlist não encontrado");
  auto body = songs_api_body(std::move(*response));
  if (!body) return std::move(body).take_error();
  return decode_setlist(*body);
}

std::string percent_encode_segment(std::string_view text) {
  const bool dot_segment = text == "." || text == "..";
  std::string out;
  // Unsigned, so that bytes from 0x80 up keep two hex digits: "a/ç" gives "a%2F%C3%A7", while
  // "a.b" is unchanged and ".." gives "%2E%2E".
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '~' || (c == '.' && !dot_segment);
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace tessivo::api
