/*
 * Finds files packed into the executable, inflates them with zlib and names their MIME types. For
 * a page request, resolve_page_asset decodes the path and tries several keys through find_asset;
 * unpack_asset then expands the entry into a new string. The MIME functions do not use the tables:
 * mime_type_for goes by extension before content, while recording_mime_type goes by content and
 * falls back on the extension.
 */
#include "lib/assets.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace tessivo {

// Compares keys exactly, one by one, and passes over an entry whose data is null. The pointer
// leads into the table, so the caller frees nothing.
const PackedAsset* find_asset(const AssetTable& table, std::string_view key) {
  for (size_t i = 0; i < table.count; ++i)
    if (table.entries[i].data && key == table.entries[i].key) return &table.entries[i];
  return nullptr;
}

Result<std::string> unpack_asset(const PackedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  uLongf len = asset.raw_size;
  // An empty asset is answered here, without handing zlib a buffer of no size.
  if (asset.raw_size == 0) return out;
  // `len` goes in as the room available and comes out as the bytes written. Data that is too long
  // fails inside zlib, and data that is too short is caught by comparing the lengths.
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, asset.data, asset.packed_size) != Z_OK ||
      len != asset.raw_size)
    return err(std::string("asset danificado: ") + asset.key);
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // Two hex digits must follow: in "a%4" the "%" is at 1 and 1 + 2 reaches the size 3, so there
    // is no result.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    // Both digits were checked above, so stoi cannot throw.
    const int v = std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16);
    if (v == 0) return std::nullopt;
    out += static_cast<char>(v);
    // Skips the two digits; the loop's own step skips the "%".
    i += 2;
  }
  return out;
}

const PackedAsset* resolve_page_asset(const AssetTable& table, std::string_view request_path) {
  // Decoded once only: "%2541" becomes "%41", not "A". A malformed escape gives an empty path and
  // so the index page.
  std::string path = percent_decode(request_path).value_or("");
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/index.html";
  // Keys begin with "/", so "docs" is looked up as "/docs".
  if (path.front() != '/') path.insert(path.begin(), '/');
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")})
    if (const PackedAsset* a = find_asset(table, candidate)) return a;
  // Reached only when the table has no usable "/index.html" either.
  return nullptr;
}

std::string mime_type_for(std::string_view path, std::string_view content) {
  std::string ext;
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must come after the last "/": "/v1.2/page" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) ext = path.substr(dot + 1);
  // Taken as unsigned char because tolower is undefined for negative values, which bytes above 127
  // can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> by_ext[] = {
      {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},          {"webp", "image/webp"},
      {"bmp", "image/bmp"},         {"ico", "image/x-icon"},       {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},           {"otf", "font/otf"},
      {"md", "text/markdown"},      {"txt", "text/plain"},         {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"ogg", "audio/ogg"},          {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},         {"flac", "audio/flac"},        {"mp4", "video/mp4"},
      {"opus", "audio/ogg"},        {"oga", "audio/ogg"},          {"weba", "audio/webm"},
      {"webm", "video/webm"},       {"wasm", "application/wasm"},
  };
  for (const auto& [e, type] : by_ext)
    if (ext == e) return type;
  auto starts = [&](std::string_view magic) { return content.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF8")) return "image/gif";
  if (starts("RIFF") && content.substr(8, 4) == "WEBP") return "image/webp";
  if (starts("ID3")) return "audio/mpeg";
  if (starts("<!DOCTYPE html") || starts("<!doctype html") || starts("<html")) return "text/html";
  return "application/octet-stream";
}

std::string recording_mime_type(std::string_view path, std::string_view head) {
  // The length is tested first because substr throws when it starts past the end.
  auto starts = [&](std::string_view magic, size_t at = 0) { return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic; };
  if (starts("RIFF") && starts("WAVE", 8)) return "audio/wav";
  if (starts("ID3")) return "audio/mpeg";
  // An MPEG audio frame opens with eleven set bits: all of the first byte and the top three of the
  // second.
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0)
    return (static_cast<unsigned char>(head[1]) & 0x06) == 0 ? "audio/aac" : "audio/mpeg";  // layer 0: ADTS
  if (starts("OggS")) return "audio/ogg";
  if (starts("fLaC")) return "audio/flac";
  // In an MP4 file the first four bytes are the box's length, so its name starts at 4.
  if (starts("ftyp", 4)) return "audio/mp4";
  if (starts("\x1A\x45\xDF\xA3")) return "audio/webm";
  // Empty content leaves the extension as the only evidence. Types outside audio are then dropped:
  // "clip.html" becomes application/octet-stream.
  const std::string by_ext = mime_type_for(path, {});
  return by_ext.rfind("audio/", 0) == 0 ? by_ext : "application/octet-stream";
}

}  // namespace tessivo
