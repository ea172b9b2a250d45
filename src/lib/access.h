#pragma once
// The access check for the shell's plugin commands ("plugin:{plugin}|{command}"): a request runs only when
// the resolved capability grants it to the calling window, and a path only when it lies inside the scopes.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tessivo {

// Path patterns begin with a base-folder variable ($LOCALDATA, $HOME) and may use "*" (within one folder)
// and "**" (any depth).
struct AccessScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Grant {
  std::vector<std::string> windows;  // glob patterns over window labels
  std::optional<int> scope_id;       // a command scope
};

struct Capability {
  std::map<std::string, std::vector<Grant>, std::less<>> granted;  // command key -> grants
  std::vector<std::string> denied;
  std::map<int, AccessScope> command_scopes;
  std::map<std::string, AccessScope, std::less<>> global_scopes;  // plugin name -> scope
};

// What a granted request may touch: the command scopes of its grants and its plugin's global scope.
struct GrantedScopes {
  std::vector<AccessScope> scopes;
};

// Refused: "Command {} not allowed by ACL" with the command key.
Result<GrantedScopes> check_plugin_access(const Capability& cap, std::string_view command_key,
                                          std::string_view window_label, bool own_origin);

// Glob match: "*" any run of characters but "/", "**" any run including "/", "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);
// URL patterns ("https://*"): "*" matches any run of characters, "/" included.
bool url_pattern_match(std::string_view pattern, std::string_view url);

// Replaces the leading variable of a pattern: $LOCALDATA (the user's data folder, as XDG_DATA_HOME rules),
// $HOME; none for an unknown variable.
std::optional<std::string> expand_scope_variable(std::string_view pattern);

// Allowed when the canonical form of `path` (absolute; "..", "." and links resolved; it must exist) matches
// an allow entry of any scope and no deny entry of any; deny wins. Patterns are canonicalised as well.
// Missing: nothing is there, and the path, resolved as far as it exists, would be allowed. Outside: any
// other path, there or not, so nothing is told about what lies outside the scopes.
enum class PathAccess { allowed, missing, outside };
PathAccess check_path_access(const std::string& path, const std::vector<AccessScope>& scopes);

// True when an allow entry of any scope matches the address (url_pattern_match); the opener's check.
bool url_allowed(std::string_view url, const std::vector<AccessScope>& scopes);

// The canonical form, or none when the path is relative or does not exist.
std::optional<std::string> canonical_path(const std::string& path);

}  // namespace tessivo
