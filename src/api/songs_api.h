#pragma once
// The maker's songs API: where it is, how requests carry the key, and the records it answers.
// The catalogue sync and the setlist import are its only users.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "support/result.h"

namespace tessivo::api {

struct SongsApi {
  std::string base_url;  // scheme and host, no trailing slash
  std::string api_key;   // sent as x-api-key, never logged
  // A server that stops answering ends the request with an error instead of holding a command forever.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(30)};
  // Far above any real catalogue (a few MiB): a server answering gigabytes must not take the memory with it.
  std::uint64_t max_body_bytes = 256ull * 1024 * 1024;
};

// The build's base URL and key.
SongsApi songs_api_from_build();

// The one client of every songs API request, made on first use and kept for the life of the process.
net::Client& songs_api_client();

// One song of the remote catalogue.
struct ApiZorvane {
  std::string id;
  std::optional<std::int64_t> number;
  std::string title;
  std::string lyrics;
  std::string collection_name;
  std::string theme_name;  // "-" means none
  std::optional<std::string> audio_url;
  std::optional<std::vector<std::string>> subtitle;
};

// One entry of a remote setlist.
struct SetlistItem {
  std::string id;
  std::string title;
};

// GET base URL + path with the key. Fails with "Erro ao conectar com API: {}" when no response arrives.
Result<net::Response> songs_api_get(const SongsApi& api, std::string_view path);
// The body of a 2xx response, moved out of it (a catalogue is held once); "API retornou status {}" for
// another status, "Erro ao deserializar resposta: {}" when the body could not be read or was too long.
Result<std::string> songs_api_body(net::Response&& response);

// Strict readings of the two response bodies: anything off makes the whole body invalid, answered as
// "Erro ao deserializar resposta: error decoding response body".
Result<std::vector<ApiZorvane>> decode_catalogue(std::string_view body);
Result<std::vector<SetlistItem>> decode_setlist(std::string_view body);

// The whole catalogue, in the order of the response.
Result<std::vector<ApiZorvane>> fetch_song_catalogue(const SongsApi& api);
// The setlist of that id ("Setlist não encontrado" for status 404).
Result<std::vector<SetlistItem>> fetch_setlist(const SongsApi& api, std::string_view setlist_id);

// A text as one path segment: every byte but letters, digits, "-", "_", "~" and "." is percent-encoded,
// and so are the dots of a segment that is only "." or "..", so nothing can change the request path.
std::string percent_encode_segment(std::string_view text);

}  // namespace tessivo::api
