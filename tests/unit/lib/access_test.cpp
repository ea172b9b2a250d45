/*
 * Tests the gates between a page and the system: which plugin commands a window may call, which
 * addresses may be opened, and which files may be read. A granted command comes back with the
 * scopes that a later path or URL check has to apply, and the scope tests feed those same built-in
 * scopes to the path check. Paths are matched after links and dots are resolved, so these tests
 * build real files and symlinks in a temporary data home. A denial outranks an allowance wherever
 * both match.
 */
#include <gtest/gtest.h>

#include "../db/db_test_support.h"
#include "config/app_config.h"
#include "lib/access.h"
#include "lib/capability.h"
#include "lib/external_url.h"
#include "lib/assets.h"

using namespace tessivo;
namespace fs = std::filesystem;

namespace {
// Folds the three answers into yes or no, so `missing` and `outside` both read as refused. Tests
// that need to tell them apart call `check_path_access` directly.
bool path_allowed(const std::string& path, const std::vector<AccessScope>& scopes) {
  return check_path_access(path, scopes) == PathAccess::allowed;
}
}  // namespace

TEST(Capability, PluginCommandsAreGrantedPerWindow) {
  const Capability& cap = builtin_capability();
  // The read_file rows vary one thing at a time: with the same command, changing only the window
  // or only the origin turns the grant into a refusal.
  struct Case {
    const char* command;
    const char* window;
    bool own_origin;
    bool granted;
  } cases[] = {
      {"plugin:webview|create_webview_window", "main", true, true},
      {"plugin:window|destroy", "projection", true, true},
      {"plugin:event|listen", "zorvane-app", true, true},
      {"plugin:fs|read_file", "main", true, true},
      {"plugin:fs|read_file", "other", true, false},     // a window the capability does not name
      {"plugin:fs|read_file", "main", false, false},     // not the program's own origin
      {"plugin:fs|read_file", "mai*", true, false},      // labels are matched, not patterns
      {"plugin:window|set_decorations", "main", true, false},
      {"plugin:window|set_simple_fullscreen", "projection", true, false},
      {"plugin:fs|write_text_file", "main", true, false},  // no page writes files
      {"plugin:fs|mkdir", "main", true, false},
      {"plugin:nothing|at_all", "main", true, false},
  };
  for (const auto& c : cases) {
    auto r = check_plugin_access(cap, c.command, c.window, c.own_origin);
    EXPECT_EQ(r.ok(), c.granted) << c.command << " from " << c.window;
    if (!r) {
      // The refusal names the command alone, so its text is the same whether the window, the
      // origin or the command was at fault.
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // read_file carries its command scope and the fs global scope
  auto r = check_plugin_access(cap, "plugin:fs|read_file", "main", true);
  ASSERT_TRUE(r);
  // The order is fixed: the command's own scope first, then the plugin's global one. The allowance
  // in the first covers the webkit folder that the second denies, so a caller that dropped the
  // second would open that folder.
  ASSERT_EQ(r->scopes.size(), 2u);
  EXPECT_EQ(r->scopes[0].allow, std::vector<std::string>{"$LOCALDATA/tessivo/**"});
  EXPECT_EQ(r->scopes[1].deny, std::vector<std::string>{"$LOCALDATA/tessivo/webkit/**"});
}

TEST(Glob, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},         {"main", "mainx", false},       {"proj*", "projection", true},
      {"/a/**", "/a/b/c.png", true},  {"/a/**", "/ab/c", false},      {"/a/*", "/a/b/c", false},
      {"/a/*.png", "/a/x.png", true}, {"?", "/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  // The opener's URL scope: only web, mail and phone addresses.
  const std::vector<AccessScope> opener = {builtin_capability().global_scopes.at("opener")};
  // Applies only the opener's scope, which looks at the pattern and not at whether the address is
  // well formed; `check_external_url` is tested for that below.
  auto opens = [&](const char* url) { return url_allowed(url, opener); };
  EXPECT_TRUE(opens("https://zorvane.example/louvores/12?x=1"));
  EXPECT_TRUE(opens("http://a/b/c"));
  EXPECT_TRUE(opens("mailto:a@b.c"));
  EXPECT_TRUE(opens("tel:+5511"));
  EXPECT_FALSE(opens("ftp://a/b"));
  EXPECT_FALSE(opens("file:///etc/passwd"));
  EXPECT_FALSE(opens("javascript:alert(1)"));
}

TEST(ExternalUrl, OnlyWellFormedWebMailAndPhoneAddresses) {
  // Most refusals differ from an accepted row in one detail. A line break escaped as %0A in a mail
  // body passes, but a raw one does not. %61 is `a`, so `%61ttach` spells the attachment field,
  // and `x-header` shows that unlisted mail fields are refused too. %2D is `-`, which may not
  // start a server name.
  struct Case {
    std::string url;
    const char* reason;  // null: handed to the system
  } cases[] = {
      {"https://zorvane.example/louvores/12?x=1#v2", nullptr},
      {"HTTP://Zorvane.example:8080/a%20b", nullptr},
      {"http://[::1]:80/", nullptr},
      {"https://ana@zorvane.example/", nullptr},
      {"https://a.example/?q={x}|y^", nullptr},
      {"mailto:a@b.c", nullptr},
      {"mailto:?to=a@b.c&subject=Ol%C3%A1&body=linha%0Aoutra&cc=d@e.f", nullptr},
      {"tel:+55-11-5555-1234", nullptr},
      {"tel:(11)5555.1234", nullptr},
      {"https://a.example/b\nc", "caractere de controle, espaço ou fora de ASCII"},
      {"https://a.example/b\rHost: x", "caractere de controle, espaço ou fora de ASCII"},
      {std::string("https://a.example/\0x", 19), "caractere de controle, espaço ou fora de ASCII"},
      {"https://a.example/ b", "caractere de controle, espaço ou fora de ASCII"},
      {"https://a.example/ação", "caractere de controle, espaço ou fora de ASCII"},
      {"https://a.example/\"onclick", "caractere inválido"},
      {"https://a.example/%zz", "escape % inválido"},
      {"https://a.example/%4", "escape % inválido"},
      {"mailto:a@b.c?attach=/etc/passwd", "campo de e-mail não permitido (anexos e outros campos)"},
      {"mailto:a@b.c?subject=x&ATTACHMENT=/etc/passwd", "campo de e-mail não permitido (anexos e outros campos)"},
      {"mailto:a@b.c?%61ttach=/etc/passwd", "campo de e-mail não permitido (anexos e outros campos)"},
      {"mailto:a@b.c?x-header=1", "campo de e-mail não permitido (anexos e outros campos)"},
      {"http://", "falta o servidor"},
      {"https://", "falta o servidor"},
      {"https:///etc/passwd", "falta o servidor"},
      {"http:/a.example/", "falta o servidor"},
      {"http:a.example", "falta o servidor"},
      {"http://:80/", "falta o servidor"},
      {"http://-x", "servidor inválido"},
      {"https://ana@-x/", "servidor inválido"},
      {"http://%2Dx/", "servidor inválido"},
      {"http://[::1/", "servidor inválido"},
      {"http://a.example:99999/", "porta inválida"},
      {"http://a.example:8o/", "porta inválida"},
      {"tel:", "número de telefone inválido"},
      {"tel:abc", "número de telefone inválido"},
      {"tel:-1", "número de telefone inválido"},
      {"ftp://a.example/x", "só endereços http, https, mailto e tel"},
      {"file:///etc/passwd", "só endereços http, https, mailto e tel"},
      {"javascript:alert(1)", "só endereços http, https, mailto e tel"},
      {"", "só endereços http, https, mailto e tel"},
  };
  for (const auto& c : cases) {
    const Status st = check_external_url(c.url);
    if (!c.reason) {
      EXPECT_TRUE(st.ok()) << c.url << ": " << st.error();
      // Accepted rows have no reason to compare.
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.url;
    EXPECT_TRUE(st.error().starts_with("URL não permitida: ")) << st.error();
    // The reason closes the message in parentheses, after the address, so it is matched at the
    // end.
    EXPECT_TRUE(st.error().ends_with(std::string(" (") + c.reason + ")")) << c.url << ": " << st.error();
    // The length 3 puts the zero byte into the searched set; without it the literal would end
    // after the line feed. A raw control character here could break the message over several
    // lines.
    EXPECT_EQ(st.error().find_first_of(std::string("\r\n\0", 3)), std::string::npos) << "shown escaped: " << st.error();
  }
  // The full message once, to show the escaping: the line feed becomes %0A and the `c` after it
  // stays, giving `%0Ac`.
  EXPECT_EQ(check_external_url("https://a.example/b\nc").error(),
            "URL não permitida: https://a.example/b%0Ac (caractere de controle, espaço ou fora de ASCII)");
}

TEST(Scope, CanonicalPathsInsideTheDataFolderOnly) {
  tessivo::testing::TempDataHome home;
  const fs::path data = home.data_dir();
  tessivo::testing::write_file(data / "images" / "a.png", "png");
  tessivo::testing::write_file(data / "webkit" / "data" / "cookies", "secret");
  tessivo::testing::write_file(home.root() / "outside.txt", "secret");
  tessivo::testing::write_file(data / "%2e%2e" / "literal.txt", "a folder really named so");
  // Both links sit inside the allowed folder but lead out of it, one to a file and one to a whole
  // folder, so a match on the written path alone would let them through.
  fs::create_symlink(home.root() / "outside.txt", data / "images" / "link.png");
  fs::create_directory_symlink(home.root(), data / "images" / "up");

  // Taken by position: the assertions below rely on entry 1 being the scope that allows the data
  // folder. `at` throws if the list gets shorter.
  const auto& scope = builtin_capability().command_scopes.at(1);
  const auto& fs_global = builtin_capability().global_scopes.at("fs");
  // Passes both scopes, as a granted read_file does, since the webkit denial comes from the global
  // one.
  auto allowed = [&](const fs::path& p) { return path_allowed(p.string(), {scope, fs_global}); };
  EXPECT_TRUE(allowed(data / "images" / "a.png"));
  // Dots are resolved and not simply refused: this path leaves `images` and comes back, so it
  // stays inside.
  EXPECT_TRUE(allowed(data / "images" / ".." / "images" / "a.png"));
  EXPECT_FALSE(allowed(data / ".." / "outside.txt"));
  EXPECT_FALSE(allowed(data / "images" / "link.png"));         // a link leading out
  EXPECT_FALSE(allowed(data / "images" / "up" / "outside.txt"));
  EXPECT_FALSE(allowed(data / "webkit" / "data" / "cookies"));  // deny wins
  EXPECT_FALSE(allowed(data / "images" / "missing.png"));
  EXPECT_FALSE(allowed("images/a.png"));                       // relative
  EXPECT_FALSE(allowed(home.root() / "outside.txt"));
  // the file scheme decodes its path before matching: escaped dots are dots
  auto decoded = percent_decode((data / "images" / "%2e%2e" / "%2E%2E" / "outside.txt").string());
  // The decoded path climbs two folders from `images`, through the data folder to the root, where
  // outside.txt really exists. The refusal below is therefore about place and not about a missing
  // file.
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(path_allowed(*decoded, {scope}));
  // nothing decodes twice: a folder literally named "%2e%2e" stays inside
  EXPECT_TRUE(allowed(data / "%2e%2e" / "literal.txt"));
  // A decoded zero byte would end the path early for the system's file calls, so it is refused, as
  // are digits that are not hexadecimal and an escape cut short.
  EXPECT_FALSE(percent_decode("/a%00b").has_value());
  EXPECT_FALSE(percent_decode("/a%zz").has_value());
  EXPECT_FALSE(percent_decode("/a%2").has_value());

  // the asset protocol's scope is the same subtree, without the web engine's folder
  const AccessScope assets = build_app_config().asset_protocol_scope;
  // This scope is used alone, without the fs plugin's global one, so it has to carry its own
  // denial of the webkit folder.
  EXPECT_TRUE(path_allowed((data / "images" / "a.png").string(), {assets}));
  EXPECT_FALSE(path_allowed((data / "webkit" / "data" / "cookies").string(), {assets}));
  EXPECT_FALSE(path_allowed((home.root() / "outside.txt").string(), {assets}));
}

TEST(Scope, AMissingFileInsideIsMissingAndNothingOutsideIsTold) {
  tessivo::testing::TempDataHome home;
  const fs::path data = home.data_dir();
  tessivo::testing::write_file(data / "images" / "a.png", "png");
  tessivo::testing::write_file(home.root() / "outside.txt", "secret");
  fs::create_symlink(home.root() / "outside.txt", data / "images" / "link.png");
  // The link's target is absent but would lie inside the data folder, so the answer is `missing`
  // and not `outside`.
  fs::create_symlink(data / "images" / "gone.png", data / "images" / "dangling.png");
  const std::vector<AccessScope> scopes = {builtin_capability().command_scopes.at(1),
                                           builtin_capability().global_scopes.at("fs")};
  // `missing` is told only for places the scopes allow. Outside them, the existing outside.txt and
  // the absent apagada.txt get the same answer, so a page cannot learn which files exist there.
  struct Case {
    fs::path path;
    PathAccess access;
  } cases[] = {
      {data / "images" / "a.png", PathAccess::allowed},
      {data / "images" / "apagada.png", PathAccess::missing},
      {data / "images" / "pasta" / "apagada.png", PathAccess::missing},
      {data / "images" / "a.png" / "x.png", PathAccess::missing},  // a file where a folder was expected
      {data / "images" / "dangling.png", PathAccess::missing},
      {data / "webkit" / "data" / "gone", PathAccess::outside},    // deny wins, there or not
      {home.root() / "outside.txt", PathAccess::outside},
      {home.root() / "apagada.txt", PathAccess::outside},
      {data / "images" / ".." / ".." / ".." / "apagada.txt", PathAccess::outside},
      {data / "images" / "link.png", PathAccess::outside},
      {"images/apagada.png", PathAccess::outside},  // relative
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_path_access(c.path.string(), scopes), c.access) << c.path;
  }
}

TEST(Scope, DataFolderBehindALinkStillMatches) {
  tessivo::testing::TempDataHome real;
  // The link is made next to the temporary folder and not within it, which is why the test removes
  // it itself.
  const fs::path alias = real.root().string() + "-alias";
  fs::create_directory_symlink(real.root(), alias);
  // From here the data folder is named through the link, while a resolved path leads to the real
  // folder. The two match only if the scope's own root is resolved as well.
  setenv("XDG_DATA_HOME", alias.c_str(), 1);
  tessivo::testing::write_file(real.data_dir() / "clock-bg.png", "png");
  EXPECT_TRUE(path_allowed((alias / "tessivo" / "clock-bg.png").string(), {builtin_capability().command_scopes.at(1)}));
  // Removes the link itself; `fs::remove` does not follow it to the folder.
  fs::remove(alias);
}
