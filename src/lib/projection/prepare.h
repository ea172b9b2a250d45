#pragma once
// `prepare_slides`: the slides around the live one, handed to the projection view ahead of their key so it
// draws them while the wall stands still. A hint: it never touches the window, the current slide or the
// recorded monitor.
#include <cstddef>
#include <vector>

#include "lib/projection/payload.h"
#include "lib/projection/states.h"
#include "support/json.h"
#include "support/result.h"

namespace tessivo::projection {

// The slides of a live song around the live one and the first slide of each song the operator may pick.
inline constexpr size_t kMaxPreparedSlides = 32;

// The value of `slides`: an array of at most 32 entries, each read as `project_slide`'s arguments (its
// monitor unused). The error is the fault without the "invalid args" frame; a refused entry's names its
// index and carries the reader's text.
Result<std::vector<SlidePayload>> read_prepared_slides(const Json& slides);

// Emits `prepare_slides` ({"slides": [payload, ...]}) when the projection window exists and its view has said
// it listens; otherwise drops it.
void prepare_slides(const Projection& p, const std::vector<SlidePayload>& slides);

}  // namespace tessivo::projection
