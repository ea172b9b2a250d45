// The layer check of the test run (tools/layer_rules.h says what it reads and why): prints each fault and
// exits 1; exits 0 when the includes keep the order of src/layers.txt.
//   check_layers SOURCE_DIR
#include <cstdio>

#include "layer_rules.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: check_layers PASTA_DO_CÓDIGO\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::string error;
  const auto layers = layer_rules::read_layers(root / "src" / "layers.txt", error);
  if (!layers) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const auto faults = layer_rules::check_tree(root, *layers);
  for (const auto& f : faults) std::printf("%s\n", f.text.c_str());
  if (!faults.empty()) std::printf("%zu fault(s) in the layer order\n", faults.size());
  return faults.empty() ? 0 : 1;
}
