#pragma once
// Files stored inside the executable (the built pages, the icons), compressed, handed out decompressed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tessivo {

struct PackedAsset {
  const char* key;  // the absolute request path, e.g. "/index.html"
  const unsigned char* data;
  size_t packed_size;
  size_t raw_size;
};

struct AssetTable {
  const PackedAsset* entries;
  size_t count;
};

// Generated at build time.
const AssetTable& web_assets();
const AssetTable& icon_assets();
const AssetTable& script_assets();  // the scripts the shell injects into its pages

const PackedAsset* find_asset(const AssetTable& table, std::string_view key);
Result<std::string> unpack_asset(const PackedAsset& asset);

// The asset a page request resolves to: the percent-decoded path without a trailing "/", then the path with
// ".html", the path with "/index.html", and last "/index.html" itself, so every route gets the document.
const PackedAsset* resolve_page_asset(const AssetTable& table, std::string_view request_path);

// MIME type from the extension, with a look at the content when the extension says nothing.
std::string mime_type_for(std::string_view path, std::string_view content);

// A recording's type for the media player: what its first bytes (at least 12) show, else an audio type its
// extension names, else application/octet-stream (never a type a page would run or draw).
std::string recording_mime_type(std::string_view path, std::string_view head);

// Percent-decoding; none when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace tessivo
