/*
 * Decides whether a plugin command may run and what it may touch. check_plugin_access turns a
 * command key and a window label into a list of scopes; check_path_access and url_allowed then
 * test a path or an address against such a list. All matching of windows, paths and addresses ends
 * in glob_match. Paths and path patterns are both canonicalised first, so that a link and its
 * target compare as the same place.
 */
#include "lib/access.h"

#include "support/data_dir.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tessivo {

namespace fs = std::filesystem;

Result<GrantedScopes> check_plugin_access(const Capability& cap, std::string_view command_key,
                                          std::string_view window_label, bool own_origin) {
  // One text for every refusal, so the caller cannot tell a denied command from an unknown one or
  // a wrong window.
  const auto refused = err(fmt::format("Command {} not allowed by ACL", command_key));
  if (!own_origin) return refused;
  // Looked at before the grants, so a key that is both denied and granted is refused.
  for (const auto& d : cap.denied)
    if (d == command_key) return refused;
  auto it = cap.granted.find(command_key);
  if (it == cap.granted.end()) return refused;
  GrantedScopes out;
  bool any = false;
  for (const Grant& g : it->second) {
    bool window_ok = false;
    for (const auto& pattern : g.windows)
      if (glob_match(pattern, window_label)) window_ok = true;
    if (!window_ok) continue;
    any = true;
    // A grant without a scope still lets the command run but adds nothing to the list; in_scopes
    // allows no path when the list is empty.
    if (g.scope_id) {
      auto s = cap.command_scopes.find(*g.scope_id);
      if (s != cap.command_scopes.end()) out.scopes.push_back(s->second);
    }
  }
  if (!any) return refused;
  // "plugin:fs|read_file" -> "fs"
  std::string_view rest = command_key.substr(command_key.find(':') + 1);
  // Without a "|", find gives npos and the whole rest is taken as the plugin name.
  auto plugin = rest.substr(0, rest.find('|'));
  auto g = cap.global_scopes.find(plugin);
  // Joins the same list as the command scopes, so a deny entry here overrides what a command scope
  // allows.
  if (g != cap.global_scopes.end()) out.scopes.push_back(g->second);
  return out;
}

bool glob_match(std::string_view p, std::string_view t) {
  size_t pi = 0, ti = 0;
  // Backtracking positions for the last "*" and "**".
  size_t star_p = std::string_view::npos, star_t = 0;
  bool star_crosses = false;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star_crosses = pi + 1 < p.size() && p[pi + 1] == '*';
      pi += star_crosses ? 2 : 1;
      star_p = pi;
      star_t = ti;
      continue;
    }
    if (pi < p.size() && (p[pi] == '?' ? t[ti] != '/' : p[pi] == t[ti])) {
      ++pi;
      ++ti;
      continue;
    }
    // t[star_t] is the character the star would take next; a single "*" gives up when that is "/".
    if (star_p != std::string_view::npos && (star_crosses || t[star_t] != '/')) {
      pi = star_p;
      ti = ++star_t;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool url_pattern_match(std::string_view pattern, std::string_view url) {
  std::string doubled;
  for (char c : pattern) doubled += c == '*' ? std::string("**") : std::string(1, c);
  return glob_match(doubled, url);
}

namespace {
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

std::optional<std::string> expand_scope_variable(std::string_view pattern) {
  struct Var {
    std::string_view name;
    std::string value;
  };
  auto user_data = user_data_dir();
  const std::string local_data = user_data ? user_data->string() : std::string();
  const Var vars[] = {{"$LOCALDATA", local_data}, {"$HOME", env_or_empty("HOME")}};
  for (const auto& v : vars) {
    if (pattern.substr(0, v.name.size()) != v.name) continue;
    auto rest = pattern.substr(v.name.size());
    // The name must end at a "/" or at the end of the pattern: "$HOMEWORK/x" is not "$HOME".
    if (!rest.empty() && rest.front() != '/') continue;
    // With an empty value "$HOME/x" would turn into "/x", a pattern from the root, so there is no
    // pattern at all.
    if (v.value.empty()) return std::nullopt;
    return v.value + std::string(rest);
  }
  if (!pattern.empty() && pattern.front() == '/') return std::string(pattern);
  return std::nullopt;
}

std::optional<std::string> canonical_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::error_code ec;
  auto c = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return c.string();
}

namespace {
// The pattern with its fixed leading folders canonicalised, so a data folder behind a link still matches.
std::optional<std::string> canonical_pattern(const std::string& raw) {
  auto expanded = expand_scope_variable(raw);
  if (!expanded) return std::nullopt;
  const auto wild = expanded->find_first_of("*?");
  std::string fixed = expanded->substr(0, wild);
  std::string tail = wild == std::string::npos ? "" : expanded->substr(wild);
  // Cut the fixed part at its last separator: the rest belongs to the wildcard segment.
  if (!tail.empty()) {
    // "/data/img-*.png" splits into "/data/", which can be resolved on disk, and "img-*.png",
    // which cannot.
    auto slash = fixed.rfind('/');
    tail = fixed.substr(slash + 1) + tail;
    fixed = fixed.substr(0, slash + 1);
  }
  std::error_code ec;
  // The weak form accepts folders that do not exist yet and keeps their names as written.
  std::string base = fs::weakly_canonical(fixed.empty() ? "/" : fixed, ec).string();
  if (ec) return std::nullopt;
  if (tail.empty()) return base;
  // Canonicalising can drop the final "/", and without it "/data" and "*.png" would join as
  // "/data*.png".
  if (base.empty() || base.back() != '/') base += '/';
  return base + tail;
}

bool matches_any(const std::string& path, const std::vector<std::string>& patterns) {
  for (const auto& raw : patterns) {
    auto pattern = canonical_pattern(raw);
    if (pattern && glob_match(*pattern, path)) return true;
  }
  return false;
}

// A deny match ends the search at once, but an allow match is only remembered, since a later scope
// may still deny the path.
bool in_scopes(const std::string& canonical, const std::vector<AccessScope>& scopes) {
  bool allowed = false;
  for (const auto& s : scopes) {
    if (matches_any(canonical, s.deny)) return false;
    if (matches_any(canonical, s.allow)) allowed = true;
  }
  return allowed;
}
}  // namespace

PathAccess check_path_access(const std::string& path, const std::vector<AccessScope>& scopes) {
  if (path.empty() || path.front() != '/') return PathAccess::outside;
  std::error_code ec;
  const auto canonical = fs::canonical(path, ec);
  if (!ec) return in_scopes(canonical.string(), scopes) ? PathAccess::allowed : PathAccess::outside;
  // Only an absent file goes on to the missing check; other errors, such as no permission, answer
  // outside.
  if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return PathAccess::outside;
  // What exists resolved, the rest taken as written: a missing file inside the scopes is only missing.
  std::error_code weak_ec;
  const auto resolved = fs::weakly_canonical(path, weak_ec);
  if (weak_ec) return PathAccess::outside;
  return in_scopes(resolved.string(), scopes) ? PathAccess::missing : PathAccess::outside;
}

bool url_allowed(std::string_view url, const std::vector<AccessScope>& scopes) {
  for (const auto& s : scopes)
    for (const auto& p : s.allow)
      if (url_pattern_match(p, url)) return true;
  return false;
}

}  // namespace tessivo
