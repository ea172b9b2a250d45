/*
 * Pixels travel through float buffers: the bytes are widened once, one pass changes the width, a
 * second the height, and only the end result is rounded back to bytes. Both passes share one
 * routine, which works out the weights for an output position once and applies them to every line.
 * The four interleaved channels are filtered alike, the fourth included.
 */
#include "lanczos.h"

#include <algorithm>
#include <cmath>

namespace tessivo {

namespace {
constexpr double kPi = 3.14159265358979323846;

double sinc(double x) {
  // The limit at zero, where the division below would give NaN.
  if (x == 0.0) return 1.0;
  const double a = x * kPi;
  return std::sin(a) / a;
}

double lanczos3(double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// One pass along one axis: `src` holds `lines` lines of `in_len` pixels, spaced `in_step` apart.
std::vector<float> resample_axis(const std::vector<float>& src, uint32_t in_len, uint32_t out_len, uint32_t lines,
                                 bool horizontal) {
  std::vector<float> out(static_cast<size_t>(out_len) * lines * 4);
  const double ratio = static_cast<double>(in_len) / out_len;
  // Shrinking 100 to 50 gives a ratio of 2 and a reach of 6 source pixels each way; enlarging
  // stays at 1 and 3.
  const double scale = std::max(1.0, ratio);
  const double support = 3.0 * scale;
  std::vector<double> weights;
  for (uint32_t o = 0; o < out_len; ++o) {
    // Pixels are measured at their centres: at ratio 2, output 0 sits at 1.0, midway between
    // sources 0 and 1.
    const double center = (o + 0.5) * ratio;
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support)));
    const int64_t right = std::min<int64_t>(in_len, static_cast<int64_t>(std::ceil(center + support)));
    weights.clear();
    double sum = 0;
    for (int64_t i = left; i < right; ++i) {
      const double w = lanczos3((i + 0.5 - center) / scale);
      weights.push_back(w);
      sum += w;
    }
    if (sum == 0) sum = 1;
    for (uint32_t line = 0; line < lines; ++line) {
      double acc[4] = {0, 0, 0, 0};
      for (int64_t i = left; i < right; ++i) {
        const size_t idx = horizontal ? (static_cast<size_t>(line) * in_len + i) * 4
                                      : (static_cast<size_t>(i) * lines + line) * 4;
        // Dividing by the sum keeps flat colour flat, even where the window is cut at an edge.
        const double w = weights[i - left] / sum;
        for (int c = 0; c < 4; ++c) acc[c] += src[idx + c] * w;
      }
      const size_t dst = horizontal ? (static_cast<size_t>(line) * out_len + o) * 4
                                    : (static_cast<size_t>(o) * lines + line) * 4;
      for (int c = 0; c < 4; ++c) out[dst + c] = static_cast<float>(acc[c]);
    }
  }
  return out;
}
}  // namespace

std::vector<uint8_t> resize_lanczos3(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                                     uint32_t new_width, uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  std::vector<float> src(rgba.begin(), rgba.end());
  auto rows = resample_axis(src, width, new_width, height, true);        // height lines of new_width
  auto both = resample_axis(rows, height, new_height, new_width, false);  // new_height lines of new_width
  std::vector<uint8_t> out(both.size());
  // The kernel's negative lobes can overshoot, and an unclamped -3 would wrap to 253.
  for (size_t i = 0; i < both.size(); ++i)
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(both[i]), 0L, 255L));
  return out;
}

}  // namespace tessivo
