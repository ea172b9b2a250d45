#pragma once
// Resizes 8-bit RGBA pixels with the Lanczos filter of three lobes, separably (rows, then columns); when
// shrinking, the kernel is widened by the scale so every source pixel contributes.
#include <cstdint>
#include <vector>

namespace tessivo {

std::vector<uint8_t> resize_lanczos3(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                                     uint32_t new_width, uint32_t new_height);

}  // namespace tessivo
