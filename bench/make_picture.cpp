// Writes a photo-like JPEG for the picture benchmarks: bench_make_picture WIDTH HEIGHT QUALITY FILE. Smooth
// colour with grain, so it weighs what a camera's picture of that size weighs.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_make_picture WIDTH HEIGHT QUALITY FILE\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pb) return 1;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grain(-24, 24);
  guchar* pixels = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + static_cast<size_t>(y) * stride + x * 3;
      const int base[3] = {40 + 180 * x / width, 60 + 120 * y / height, 200 - 150 * x / width};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<guchar>(std::clamp(base[c] + grain(rng), 0, 255));
    }
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pb, argv[4], "jpeg", &error, "quality", argv[3], nullptr)) {
    std::fprintf(stderr, "bench_make_picture: %s\n", error->message);
    return 1;
  }
  g_object_unref(pb);
  return 0;
}
