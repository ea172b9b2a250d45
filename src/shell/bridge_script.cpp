// The page side of the bridge (web/bridge/page-script.js, embedded by the build), injected into every page
// before its own scripts run.
#include <sodium.h>

#include <string>
#include <utility>

#include "lib/assets.h"
#include "support/exceptions.h"
#include "shell/shell_internal.h"
#include "support/json.h"
#include "support/trace.h"

namespace tessivo::shell {

const std::string& bridge_secret() {
  static const std::string secret = [] {
    // Without a working random source a page could guess the key: no start is better than that.
    if (sodium_init() < 0)
      fatal_error("Falha ao iniciar o gerador de números aleatórios: a chave da ponte não pode ser criada");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return std::string(hex);
  }();
  return secret;
}

std::string bridge_script(const std::string& label) {
  static const std::string script = [] {
    const PackedAsset* asset = find_asset(script_assets(), "/bridge.js");
    auto text = asset ? unpack_asset(*asset) : Result<std::string>(err("script da ponte não embutido"));
    if (!text) fatal_error("Falha ao carregar o script da ponte: " + text.error());
    return std::move(text).value();
  }();
  std::string s = script;
  for (const auto& [token, value] : {std::pair<std::string, std::string>{"__LABEL__", to_json_text(Json(label))},
                                     {"__KEY__", to_json_text(Json(bridge_secret()))},
                                     {"__TRACE__", trace_on() ? "true" : "false"},
                                     {"__MEDIA__", to_json_text(Json(media_base()))}})
    s.replace(s.find(token), token.size(), value);
  return s;
}

}  // namespace tessivo::shell
