// The layer check on small trees, against the program's own list of layers: each fault refused by its rule and
// place, nothing else reported, and a clean tree accepted.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "layer_rules.h"
#include "unit/db/db_test_support.h"

namespace fs = std::filesystem;
using layer_rules::Rule;

namespace {

// The path is relative to the tree's root and must stay so: joining an absolute path with `/`
// drops the root, and the file would land outside the temporary folder.
struct File {
  const char* path;
  const char* text;
};

// A fault reduced to its rule and place; its text is left out. The place is "path:line" for a bad
// include and the bare folder, as in "src/widgets", for a folder without a layer. Equality is what
// lets whole vectors be compared in one expectation.
struct Expected {
  Rule rule;
  std::string where;
  bool operator==(const Expected&) const = default;
};

// gtest prints a failed comparison with this. It finds the operator through the argument's
// namespace, so it must stay in the same namespace as Expected. The rule shows as its number.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << static_cast<int>(e.rule) << " at " << e.where;
}

// Reads the real src/layers.txt, so moving a folder to another layer there can change what the
// cases below should expect. A failed read is reported with EXPECT, since ASSERT cannot be used in
// a function that returns a value, and the check goes on with an empty list.
layer_rules::Layers program_layers() {
  std::string error;
  auto layers = layer_rules::read_layers(fs::path(TESSIVO_SOURCE_DIR) / "src" / "layers.txt", error);
  EXPECT_TRUE(layers) << error;
  return layers.value_or(layer_rules::Layers{});
}

// Builds the tree from nothing and returns its faults in the order check_tree gives them. Wiping
// the root first keeps one case's files from causing faults in the next.
std::vector<Expected> check(const fs::path& root, const std::vector<File>& files) {
  fs::remove_all(root);
  for (const File& f : files) {
    fs::create_directories((root / f.path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before check_tree reads it.
    std::ofstream(root / f.path) << f.text;
  }
  std::vector<Expected> got;
  for (const auto& fault : layer_rules::check_tree(root, program_layers())) got.push_back({fault.rule, fault.where});
  return got;
}

// Headers the cases include, so an angle-bracket include of them is the program's own.
const std::vector<File> kHeaders = {
    {"src/support/log.h", ""},     {"src/db/songs.h", ""},          {"src/platform/app.h", ""},
    {"src/images/picture.h", ""},  {"src/lib/dispatcher.h", ""},    {"src/shell/shell_internal.h", ""},
    {"config/app_config.h", ""},
};

}  // namespace

// The first case expects no fault and holds the includes that must stay allowed, such as
// <net/if.h>, a system header whose folder has the name of one of the program's own. The later
// cases each break one rule.
TEST(CheckLayers, EachFaultIsRefusedByItsRuleAndPlace) {
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<Expected> faults;
  } cases[] = {
      {"includes that look down, the shell's reach, system headers named like a folder, a file beside it",
       {{"src/db/songs.cpp", "#include \"db/songs.h\"\n#include \"support/log.h\"\n#include <sqlite3.h>\n"},
        {"src/net/http.cpp", "#include <net/if.h>\n#include \"support/log.h\"\n"},
        {"src/lib/dispatcher.cpp", "#include \"images/picture.h\"\n#include <db/songs.h>\n#include \"platform/app.h\"\n"},
        {"config/app_config.cpp", "#include \"config/app_config.h\"\n#include \"lib/dispatcher.h\"\n"},
        {"src/shell/window.cpp",
         "#include <gtk/gtk.h>\n#include \"shell_internal.h\"\n#include \"config/app_config.h\"\n"
         "#include \"platform/app.h\"\n#include \"lib/dispatcher.h\"\n#include \"support/log.h\"\n"},
        {"src/start/run.cpp", "#include \"shell/shell_internal.h\"\n#include \"images/picture.h\"\n"},
        {"src/main.cpp", "#include \"shell/shell_internal.h\"\n"}},
       {}},
      {"a climb of one layer",
       {{"src/support/log.cpp", "#include \"support/log.h\"\n#include \"db/songs.h\"\n"}},
       {{Rule::climb, "src/support/log.cpp:2"}}},
      {"a climb from the top-level config folder",
       {{"config/app_config.cpp", "#include \"shell/shell_internal.h\"\n"}},
       {{Rule::climb, "config/app_config.cpp:1"}}},
      {"a climb in angle brackets",
       {{"src/db/songs.cpp", "#include <vector>\n  #  include <shell/shell_internal.h>\n"}},
       {{Rule::climb, "src/db/songs.cpp:2"}}},
      {"a circle through three folders of one layer",
       {{"src/api/songs_api.h", "#include \"sync/catalogue.h\"\n"},
        {"src/sync/catalogue.h", "#include \"images/picture.h\"\n"},
        {"src/images/picture.cpp", "#include \"support/log.h\"\n#include \"api/songs_api.h\"\n"}},
       {{Rule::circle, "src/api/songs_api.h:1"}}},
      {"the shell reaching a feature folder and the database",
       {{"src/shell/schemes.cpp", "#include \"lib/dispatcher.h\"\n#include \"images/picture.h\"\n#include <db/songs.h>\n"}},
       {{Rule::shell_reach, "src/shell/schemes.cpp:2"}, {Rule::shell_reach, "src/shell/schemes.cpp:3"}}},
      {"a folder the layers do not name, and an include of one",
       {{"src/widgets/badge.cpp", "#include <string>\n"},
        {"src/lib/dispatcher.cpp", "#include \"gadgets/gadget.h\"\n"}},
       {{Rule::unknown_folder, "src/widgets"}, {Rule::unknown_folder, "src/lib/dispatcher.cpp:1"}}},
      {"a path through ..",
       {{"src/db/songs.cpp", "#include \"../shell/shell_internal.h\"\n"},
        {"src/lib/projection/control.cpp", "#include \"../dispatcher.h\"\n"}},
       {{Rule::parent_path, "src/db/songs.cpp:1"}, {Rule::parent_path, "src/lib/projection/control.cpp:1"}}},
  };
  tessivo::testing::TempDataHome home;
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the headers, so its own files are added to a known
    // base and never pile up.
    std::vector<File> files = kHeaders;
    files.insert(files.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(check(home.root() / "tree", files), c.faults) << c.name;
  }
}

// A circle is told with the include of each step, so the way out of it can be chosen.
TEST(CheckLayers, ACircleNamesItsFoldersAndEveryStep) {
  tessivo::testing::TempDataHome home;
  const fs::path root = home.root() / "tree";
  check(root, {{"src/db/songs.h", "#include \"net/http.h\"\n"}, {"src/net/http.h", "\n\n#include \"db/songs.h\"\n"}});
  const auto faults = layer_rules::check_tree(root, program_layers());
  // One fault also means that neither include is reported as a climb. The assertion must stop the
  // test here, since faults[0] is read next.
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].text,
            "circle: db -> net -> db\n"
            "  src/db/songs.h:1: #include \"net/http.h\"\n"
            "  src/net/http.h:3: #include \"db/songs.h\"");
}

// The list of layers is read strictly: a line that names no layer is refused, never taken as one.
TEST(CheckLayers, AListLineWithoutItsNameIsRefused) {
  tessivo::testing::TempDataHome home;
  const fs::path list = home.root() / "layers.txt";
  std::ofstream(list) << "# lowest first\n\n1: support\ndb net\n";
  std::string error;
  EXPECT_FALSE(layer_rules::read_layers(list, error));
  EXPECT_EQ(error, list.string() + ": linha sem \"nome:\": db net");
  // Opening the list again empties it, so the refused line is gone and just the corrected one is
  // read.
  std::ofstream(list) << "# lowest first\n\n1: support\n2: db net\n";
  auto layers = layer_rules::read_layers(list, error);
  ASSERT_TRUE(layers) << error;
  // The comment, the blank line and the name before the colon leave nothing in the result. Each
  // remaining line becomes one layer, its folders split at the space, in the order of the list.
  EXPECT_EQ(*layers, (layer_rules::Layers{{"support"}, {"db", "net"}}));
}
