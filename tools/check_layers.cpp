// The layer check of the test run: every #include "folder/file.h" in src/ and config/ must look down the
// layers (DEVELOPERS.md, Layers) and no folders may include each other in a circle. Prints each fault and
// exits 1; exits 0 when the includes keep the order.
//   check_layers SOURCE_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The layers, lowest first. A folder may include its own files and those of lower layers; folders of one
// layer may include each other as long as no circle closes.
const std::vector<std::vector<std::string>> kLayers = {
    {"support"},
    {"db", "net", "platform"},
    {"api", "sync", "audio_cache", "images", "updater", "crash_report", "telemetry", "feedback"},
    {"lib"},
    {"config"},
    {"shell"},
    {"start"},
};

// Files that sit in another layer than their folder's.
const std::map<std::string, std::string> kFileLayer = {};

// What the shell may include besides itself: it touches GTK and WebKit, implements the platform's face, and
// reaches the rest of the program below it through lib.
const std::set<std::string> kShellReaches = {"shell", "platform", "lib", "config", "support"};

// Includes that break a rule above for now, each with why. Delete a line as its code moves.
const std::set<std::pair<std::string, std::string>> kKnownExceptions = {};

int layer_of(const std::string& folder) {
  for (size_t i = 0; i < kLayers.size(); ++i)
    if (std::find(kLayers[i].begin(), kLayers[i].end(), folder) != kLayers[i].end()) return static_cast<int>(i);
  return -1;
}

// "src/db/songs.cpp" -> "db"; "src/main.cpp" -> "start"; "config/app_config.h" -> "config".
std::string folder_of(const std::string& rel) {
  if (rel.rfind("config/", 0) == 0) return "config";
  const std::string inside = rel.substr(4);
  const size_t slash = inside.find('/');
  return slash == std::string::npos ? "start" : inside.substr(0, slash);
}

// The layer a file belongs to, by the table of files or else by its folder.
std::string unit_of(const std::string& key) {
  auto it = kFileLayer.find(key);
  if (it != kFileLayer.end()) return it->second;
  const size_t slash = key.find('/');
  return slash == std::string::npos ? "start" : key.substr(0, slash);
}

struct Include {
  std::string file;  // relative to the source folder
  int line;
  std::string target;  // as written
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: check_layers PASTA_DO_CÓDIGO\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<Include> includes;
  const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const char* top : {"src", "config"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::string text;
      int line = 0;
      while (std::getline(in, text)) {
        ++line;
        std::smatch m;
        if (std::regex_search(text, m, quoted))
          includes.push_back({fs::relative(entry.path(), root).generic_string(), line, m[1]});
      }
    }
  }
  std::sort(includes.begin(), includes.end(),
            [](const Include& a, const Include& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });

  int faults = 0;
  auto fault = [&](const Include& inc, const std::string& why) {
    std::printf("%s:%d: #include \"%s\": %s\n", inc.file.c_str(), inc.line, inc.target.c_str(), why.c_str());
    ++faults;
  };
  // Folder graph for the circles: from -> to -> one include that makes the edge.
  std::map<std::string, std::map<std::string, const Include*>> edges;
  for (const Include& inc : includes) {
    if (inc.target.find('/') == std::string::npos) continue;  // a file beside it
    const std::string own_folder = folder_of(inc.file);
    const std::string own_key = inc.file.rfind("src/", 0) == 0 ? inc.file.substr(4) : inc.file;
    const std::string from = unit_of(own_key), to = unit_of(inc.target);
    const int from_layer = layer_of(from), to_layer = layer_of(to);
    if (from_layer < 0) {
      fault(inc, "a folder the layers do not name (add it to kLayers and DEVELOPERS.md)");
      continue;
    }
    if (to_layer < 0) {
      fault(inc, "a folder the layers do not name");
      continue;
    }
    if (kKnownExceptions.count({inc.file, inc.target})) continue;
    if (to_layer > from_layer) {
      fault(inc, "'" + from + "' may not include the higher layer '" + to + "'");
      continue;
    }
    if (own_folder == "shell" && from == "shell" && !kShellReaches.count(to))
      fault(inc, "the shell reaches the program only through platform, lib, config and support");
    if (from != to) edges[from].emplace(to, &inc);
  }

  // Circles between folders, each reported once, with an include for every step.
  std::set<std::string> reported;
  std::vector<std::string> path;
  std::set<std::string> done;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    path.push_back(node);
    for (const auto& [next, inc] : edges[node]) {
      auto at = std::find(path.begin(), path.end(), next);
      if (at != path.end()) {
        std::vector<std::string> circle(at, path.end());
        std::rotate(circle.begin(), std::min_element(circle.begin(), circle.end()), circle.end());
        std::string name;
        for (const std::string& f : circle) name += f + " -> ";
        name += circle.front();
        if (!reported.insert(name).second) continue;
        std::printf("circle: %s\n", name.c_str());
        for (size_t i = 0; i < circle.size(); ++i) {
          const Include* step = edges[circle[i]][circle[(i + 1) % circle.size()]];
          std::printf("  %s:%d: #include \"%s\"\n", step->file.c_str(), step->line, step->target.c_str());
        }
        ++faults;
      } else if (!done.count(next)) {
        visit(next);
      }
    }
    path.pop_back();
    done.insert(node);
  };
  for (const auto& [node, _] : edges)
    if (!done.count(node)) visit(node);

  if (faults) std::printf("%d include(s) out of the layer order\n", faults);
  return faults ? 1 : 0;
}
