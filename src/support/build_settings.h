#pragma once
// Settings fixed when the program is built; the product and the end-to-end test build each have their own.
#include <string_view>

namespace tessivo {

struct BuildSettings {
  std::string_view songs_api_base;    // scheme and host, no trailing slash
  std::string_view songs_api_key;
  std::string_view webhooks_base;     // scheme and host, no trailing slash
  std::string_view releases_prefix;   // every update download must begin with it
  std::string_view connectivity_url;  // the probe's full address
  std::string_view updater_endpoint;  // the release description
  std::string_view updater_pubkey;    // base64 of the Minisign public key file's text
  bool e2e;                           // the test build: automation allowed, no single instance
  unsigned long long build_timestamp;  // when the build was made, Unix seconds; 0 when unknown
};

const BuildSettings& build_settings();

}  // namespace tessivo
