#pragma once
// The decodes that make the copies of pictures take turns on a few threads of their own: work waiting its
// turn is an entry in a queue, never a thread. The wall's copies go first and have one more thread that
// takes nothing else, so the picture going on the wall never waits behind a gallery's thumbnails; within
// one use, in the order asked.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "support/result.h"

namespace tessivo::images {

enum class CopyUse {
  wall,  // the projection's picture (and the console's copy made ahead for it)
  view,  // the console's large view of one picture
  list,  // a gallery's thumbnails
};

using CopyMade = std::function<void(Result<std::filesystem::path>)>;

// Decodes at once for any use; one more thread decodes only the wall's.
inline constexpr size_t kSharedDecoders = 2;

// Runs `make` when its turn comes and hands what it answers to `done`, on the decoding thread. A request
// whose key is already waiting or being made joins it (its use raised to the higher of the two): one
// decode answers both.
void schedule_copy(const std::string& key, CopyUse use, std::function<Result<std::filesystem::path>()> make,
                   CopyMade done);

}  // namespace tessivo::images
