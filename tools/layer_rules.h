#pragma once
// The layer rules the build cannot say, read from the sources' includes: the build gives each layer an include
// path and a link check of its own (CMakeLists.txt), so a climb does not build; what is left to read here is a
// circle between folders of one layer, an include through "..", which the compiler resolves beside the file
// whatever the path, and the shell reaching past lib. Climbs, angle-bracket includes and unknown folders are
// refused here too, so the check tells the whole story with one message a fault.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace layer_rules {

// The layers, lowest first, each its folders (src/layers.txt).
using Layers = std::vector<std::vector<std::string>>;

// The list from src/layers.txt's form: "name: folder folder ...", "#" lines and blank lines skipped.
std::optional<Layers> read_layers(const std::filesystem::path& file, std::string& error);

enum class Rule {
  unknown_folder,  // a folder of src/ the layers do not name, or an include of one
  climb,           // an include of a higher layer
  shell_reach,     // the shell including past platform, lib, config and support
  parent_path,     // ".." in an include
  circle,          // folders including each other in a circle
};

struct Fault {
  Rule rule;
  std::string where;  // "src/db/songs.cpp:3" (the first step's, for a circle); a folder for an unknown one
  std::string text;   // the whole line printed
};

// Every fault of the tree at `root` (its src/ and config/ folders), in a stable order.
std::vector<Fault> check_tree(const std::filesystem::path& root, const Layers& layers);

}  // namespace layer_rules
