#pragma once
// The gallery: pictures copied into the data folder's `images`, listed, imported and deleted.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tessivo::images {

struct ImageInfo {
  std::string filename;
  std::string path;  // the `images` folder joined with the name, not canonicalised
  uint64_t size = 0;
};

void to_json(Json& out, const ImageInfo& info);

// A picture that was not imported, with the reason the operator is shown.
struct ImportRefusal {
  std::string path;
  std::string reason;
};

// The whole gallery after an import, and what of it was refused.
struct ImportOutcome {
  std::vector<ImageInfo> images;
  std::vector<ImportRefusal> refused;
};

void to_json(Json& out, const ImportRefusal& refusal);
void to_json(Json& out, const ImportOutcome& outcome);

// The `images` folder inside the data folder, created when missing.
Result<std::filesystem::path> ensure_images_dir();

// Gallery entries sorted by file name (bytes, case-sensitive).
Result<std::vector<ImageInfo>> list_images();

// Copies each picture under a new name, in order; one refused is answered with its reason and the others
// go on. Only a gallery folder that cannot be made or listed fails the whole import.
Result<ImportOutcome> import_images(const std::vector<std::string>& paths);

// Deletes one gallery file; names leading outside the folder are refused. A missing file is no error.
Result<std::vector<ImageInfo>> delete_image(const std::string& filename);

}  // namespace tessivo::images
