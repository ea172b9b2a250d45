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

// The `images` folder inside the data folder, created when missing.
Result<std::filesystem::path> ensure_images_dir();

// Gallery entries sorted by file name (bytes, case-sensitive).
Result<std::vector<ImageInfo>> list_images();

// Copies each picture under a new name, in order; the first refusal ends it and earlier copies stay.
Result<std::vector<ImageInfo>> import_images(const std::vector<std::string>& paths);

// Deletes one gallery file; names leading outside the folder are refused. A missing file is no error.
Result<std::vector<ImageInfo>> delete_image(const std::string& filename);

}  // namespace tessivo::images
