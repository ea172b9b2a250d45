#pragma once
// The cache of picture copies (the data folder's cache/pictures). Nothing in it is trusted: a copy is handed
// out only when its header shows what this program writes there (a single PNG or JPEG picture inside the
// box it was made for); anything else under its name is removed and made again. New copies go through the
// temporary-file writer, and the cache is kept within kCacheBytes and kCacheCopies, oldest copies first.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/result.h"

namespace tessivo::images {

inline constexpr uint64_t kCacheBytes = 1024ull * 1024 * 1024;
inline constexpr uint64_t kCacheCopies = 20'000;

// The copy of `stem` (cache folder / name without extension) for a width × height box, when a file under
// one of its names (.jpg, .png) passes the check. What fails it is removed; a folder that cannot be removed
// is answered as an error.
Result<std::optional<std::filesystem::path>> existing_copy(const std::filesystem::path& stem, uint32_t width,
                                                           uint32_t height);

struct CacheBounds {
  uint64_t bytes = kCacheBytes;
  uint64_t copies = kCacheCopies;
};

// Writes a new copy of `stem`: `write` fills the temporary it is given and answers the extension it chose;
// the file is then put in place whole and, when the cache passes `bounds`, it is trimmed to nine tenths of
// them. The error is `write`'s or the system's text.
Result<std::filesystem::path> store_copy(const std::filesystem::path& stem,
                                         const std::function<Result<std::string>(const std::filesystem::path&)>& write,
                                         CacheBounds bounds = {});

// Removes the copies made of the stored picture `filename`, in the cache folder opened through no link;
// failures are ignored (it is a cache), a link in the folder's place is logged and left.
void forget_picture_copies(const std::string& filename);

// What the cache folder holds (temporaries not counted), and how many copies a trim removed.
struct CacheTally {
  uint64_t bytes = 0;
  uint64_t copies = 0;
  size_t removed = 0;
};

// Removes the oldest copies (by the time they were written) in `folder` until it holds at most
// `within`; temporaries are left alone. A link in the folder's place is not followed.
CacheTally trim_copies(const std::filesystem::path& folder, CacheBounds within);

}  // namespace tessivo::images
