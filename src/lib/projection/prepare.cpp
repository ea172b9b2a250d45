#include "lib/projection/prepare.h"

#include <fmt/format.h>

#include "lib/command_args.h"

namespace tessivo::projection {

Result<std::vector<SlidePayload>> read_prepared_slides(const Json& slides) {
  if (!slides.is_array())
    return err(fmt::format("invalid type: {}, expected a sequence", describe_json_value(slides)));
  if (slides.size() > kMaxPreparedSlides)
    return err(fmt::format("invalid length {}, expected at most {} slides", slides.size(), kMaxPreparedSlides));
  std::vector<SlidePayload> out;
  out.reserve(slides.size());
  for (size_t i = 0; i < slides.size(); ++i) {
    Result<ProjectSlideArgs> entry = read_project_slide_args(slides[i]);
    if (!entry) return err(fmt::format("slides[{}]: {}", i, entry.error()));
    out.push_back(std::move(entry->slide));
  }
  return out;
}

void prepare_slides(const Projection& p, const std::vector<SlidePayload>& slides) {
  Json payload = {{"slides", Json::array()}};
  for (const SlidePayload& slide : slides) payload["slides"].push_back(Json(slide));
  auto& ready = p.states->ready;
  std::lock_guard lock(ready.mutex);
  // Only a view that listens can use it. Under the lock the slides go out under, so it never passes one
  // handed over before it.
  if (!ready.is_ready || !p.app->get_window(kProjectionLabel)) return;
  p.app->emit_to(kProjectionLabel, "prepare_slides", payload, "");
}

}  // namespace tessivo::projection
