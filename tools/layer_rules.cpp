/*
 * Turns the include lines of the tree into a graph of folders and holds it against the layer list.
 * The list is read first, since a folder's position in it is its rank. Each include, in sorted
 * order, is then passed over, reported or made an edge between two folders, and a depth-first walk
 * over the edges finds the circles. A climb never becomes an edge, so a circle can only lie within
 * one layer.
 */
#include "layer_rules.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace layer_rules {

namespace {

// What the shell may include besides itself: it touches GTK and WebKit, implements the platform's face, and
// reaches the rest of the program below it through lib.
const std::set<std::string> kShellReaches = {"shell", "platform", "lib", "config", "support"};

struct Include {
  std::string file;  // relative to the root
  int line;
  std::string target;  // as written
  // Kept so a fault can show the include in the brackets it was written with.
  bool angle;
};

// The index is the rank: with {{support}, {db, net}}, "net" gives 1. A folder listed twice takes
// the lower rank, and -1 means it is not listed.
int layer_of(const Layers& layers, const std::string& folder) {
  for (size_t i = 0; i < layers.size(); ++i)
    if (std::find(layers[i].begin(), layers[i].end(), folder) != layers[i].end()) return static_cast<int>(i);
  return -1;
}

// "src/db/songs.cpp" -> "db"; "src/main.cpp" -> "start"; "config/app_config.h" -> "config".
std::string folder_of(const std::string& rel) {
  // Paths come from read_includes, so they start with "config/" or "src/"; the substr below relies
  // on this to drop the four characters of "src/".
  if (rel.rfind("config/", 0) == 0) return "config";
  const std::string inside = rel.substr(4);
  const size_t slash = inside.find('/');
  return slash == std::string::npos ? "start" : inside.substr(0, slash);
}

// Without a slash, find gives npos and the whole target comes back, which own_header uses to tell
// a bare name.
std::string first_segment(const std::string& target) { return target.substr(0, target.find('/')); }

// Compares whole steps, so "db/../a.h" is caught while "db/a..b.h" passes.
bool has_parent_step(const std::string& target) {
  std::stringstream steps(target);
  std::string step;
  while (std::getline(steps, step, '/'))
    if (step == "..") return true;
  return false;
}

// An include in angle brackets is the program's own when the file is in the tree (<net/if.h> is the system's).
bool own_header(const fs::path& root, const std::string& target) {
  const std::string folder = first_segment(target);
  if (folder == target) return false;
  const fs::path file = folder == "config" ? root / target : root / "src" / target;
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

std::vector<Include> read_includes(const fs::path& root) {
  std::vector<Include> includes;
  // Anchored at the start of the line, so an include behind "//" does not match. Group 1 is the
  // opening mark, group 2 the target.
  const std::regex directive(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
  for (const char* top : {"src", "config"}) {
    std::error_code ec;
    // A missing folder is passed over here, as the iterator below would throw on it.
    if (!fs::is_directory(root / top, ec)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::string text;
      int line = 0;
      while (std::getline(in, text)) {
        ++line;
        std::smatch m;
        if (!std::regex_search(text, m, directive)) continue;
        const bool angle = m[1] == "<";
        // Only angle includes are looked up on disk; quoted ones are all kept.
        if (angle && !own_header(root, m[2])) continue;
        includes.push_back({fs::relative(entry.path(), root).generic_string(), line, m[2], angle});
      }
    }
  }
  // Directory order is unspecified. Sorting makes the faults come out the same on each run and
  // decides which include stands for an edge.
  std::sort(includes.begin(), includes.end(),
            [](const Include& a, const Include& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
  return includes;
}

}  // namespace

std::optional<Layers> read_layers(const fs::path& file, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "não foi possível ler " + file.string();
    return std::nullopt;
  }
  Layers layers;
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    const size_t colon = text.find(':');
    // One malformed line rejects the whole list, rather than leaving later layers with shifted
    // ranks.
    if (colon == std::string::npos) {
      error = file.string() + ": linha sem \"nome:\": " + text;
      return std::nullopt;
    }
    // The name before the colon is dropped: "base: a b" yields {a, b}. A line with no folders
    // still takes up a rank.
    std::stringstream words(text.substr(colon + 1));
    std::vector<std::string> folders;
    for (std::string folder; words >> folder;) folders.push_back(folder);
    layers.push_back(std::move(folders));
  }
  return layers;
}

std::vector<Fault> check_tree(const fs::path& root, const Layers& layers) {
  std::vector<Fault> faults;
  auto fault = [&](Rule rule, const Include& inc, const std::string& why) {
    const char open = inc.angle ? '<' : '"', close = inc.angle ? '>' : '"';
    const std::string where = inc.file + ":" + std::to_string(inc.line);
    faults.push_back({rule, where, where + ": #include " + open + inc.target + close + ": " + why});
  };

  // Every folder has a layer, whether or not anything includes it.
  std::error_code ec;
  if (fs::is_directory(root / "src", ec)) {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(root / "src"))
      if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders)
      if (layer_of(layers, folder) < 0)
        faults.push_back({Rule::unknown_folder, "src/" + folder,
                          "src/" + folder + ": a folder the layers do not name (add it to src/layers.txt and "
                                            "DEVELOPERS.md)"});
  }

  // Folder graph for the circles: from -> to -> one include that makes the edge.
  const std::vector<Include> includes = read_includes(root);
  // The pointers lead into `includes`, which must stay unchanged while the edges are in use.
  std::map<std::string, std::map<std::string, const Include*>> edges;
  for (const Include& inc : includes) {
    // Tested before the folder lookup, which would take a leading ".." for a folder name.
    if (has_parent_step(inc.target)) {
      fault(Rule::parent_path, inc, "\"..\" reaches past the folder: name the file by its folder, as the others do");
      continue;
    }
    if (inc.target.find('/') == std::string::npos) continue;  // a file beside it
    const std::string from = folder_of(inc.file), to = first_segment(inc.target);
    const int from_layer = layer_of(layers, from), to_layer = layer_of(layers, to);
    if (from_layer < 0) continue;  // said once, for the folder
    if (to_layer < 0) {
      fault(Rule::unknown_folder, inc, "a folder the layers do not name");
      continue;
    }
    // From rank 1 to rank 2 is a climb; equal ranks pass and are left to the circle search.
    if (to_layer > from_layer) {
      fault(Rule::climb, inc, "'" + from + "' may not include the higher layer '" + to + "'");
      continue;
    }
    // No continue here: the include is reported and still becomes an edge.
    if (from == "shell" && !kShellReaches.count(to))
      fault(Rule::shell_reach, inc, "the shell reaches the program only through platform, lib, config and support");
    // emplace keeps the first include for a pair of folders. An edge from a folder to itself would
    // count as a circle of one, so it is left out.
    if (from != to) edges[from].emplace(to, &inc);
  }

  // Circles between folders, each reported once, with an include for every step.
  std::set<std::string> reported;
  std::vector<std::string> path;
  std::set<std::string> done;
  // `path` holds the folders on the current walk, in order, and `done` those whose edges are all
  // followed. Meeting a folder still on the path closes a circle; meeting a done one ends that
  // branch.
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    path.push_back(node);
    // For a folder without edges this inserts an empty entry, also while the loop at the bottom
    // runs over the map; std::map keeps its iterators valid through that.
    for (const auto& [next, inc] : edges[node]) {
      auto at = std::find(path.begin(), path.end(), next);
      if (at != path.end()) {
        // With path {a, b, c} and an edge from c to b, the circle is {b, c}; a only led there.
        std::vector<std::string> circle(at, path.end());
        // Starting at the smallest name gives one spelling per circle: {net, db} and {db, net}
        // both become "db -> net -> db", so `reported` catches the repeat.
        std::rotate(circle.begin(), std::min_element(circle.begin(), circle.end()), circle.end());
        std::string name;
        for (const std::string& f : circle) name += f + " -> ";
        name += circle.front();
        if (!reported.insert(name).second) continue;
        std::string text = "circle: " + name;
        std::string where;
        for (size_t i = 0; i < circle.size(); ++i) {
          // The modulo leads the last folder back to the first. Each step follows an edge already
          // walked, so the lookup finds a stored include.
          const Include* step = edges[circle[i]][circle[(i + 1) % circle.size()]];
          const std::string at_step = step->file + ":" + std::to_string(step->line);
          if (where.empty()) where = at_step;
          text += "\n  " + at_step + ": #include \"" + step->target + "\"";
        }
        faults.push_back({Rule::circle, where, text});
      } else if (!done.count(next)) {
        visit(next);
      }
    }
    path.pop_back();
    done.insert(node);
  };
  for (const auto& [node, _] : edges)
    if (!done.count(node)) visit(node);
  return faults;
}

}  // namespace layer_rules
