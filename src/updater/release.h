#pragma once
// The release description that the shell's updater reads from the configured endpoints:
//
//   { "version": "0.4.0",                       semantic version, a leading "v" allowed
//     "notes": "...",                           optional text, shown as the update's body
//     "pub_date": "2026-12-01T12:00:00+00:00",  optional RFC 3339 text
//     "platforms": {
//       "linux-x86_64": { "url": "https://.../Tessivo-linux-x86_64",
//                         "signature": "<the .sig file's text: base64 of the Minisign signature file>" } } }
//
// A newer version must name this platform; an endpoint answering 204 has no release to offer.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tessivo::updater {

struct UpdateRelease {
  std::string version;  // as written, without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of this platform's executable
  std::string signature;  // base64 of its Minisign signature file
  Json raw_json;          // the whole description
};

// Negative, zero or positive as `a` is older than, the same as or newer than `b` (semantic version
// precedence; build metadata ignored). Null when either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The release for `platform` when the description's version is newer than `current_version`, else none.
// Errors: "Descricao de versao invalida: {}", "Plataforma {} nao encontrada na descricao de versao".
Result<std::optional<UpdateRelease>> parse_release_description(std::string_view text,
                                                               std::string_view current_version,
                                                               std::string_view platform);

// What the page receives from the plugin's check: `rid` (the shell's handle of the release), `currentVersion`,
// `version`, `date`, `body`, `rawJson`.
Json update_description_json(const UpdateRelease& release, std::string_view current_version, uint64_t rid);

}  // namespace tessivo::updater
