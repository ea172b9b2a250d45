// Makes the taskbar icon at build time: decodes the PNG and resizes it to SIZE x SIZE with the program's own
// Lanczos-3, written as raw 8-bit RGBA rows, so start-up only unpacks it.
//   make_icon IN.png OUT.rgba SIZE
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <vector>

#include "lanczos.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_icon IN.png OUT.rgba SIZE\n");
    return 2;
  }
  const int size = std::atoi(argv[3]);
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!loaded) {
    std::fprintf(stderr, "make_icon: %s\n", error ? error->message : "cannot decode");
    return 1;
  }
  GdkPixbuf* pix = gdk_pixbuf_get_has_alpha(loaded) ? loaded : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  const uint32_t w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix);
  const int stride = gdk_pixbuf_get_rowstride(pix);
  const guchar* px = gdk_pixbuf_read_pixels(pix);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    std::copy_n(px + static_cast<size_t>(y) * stride, w * 4, rgba.data() + static_cast<size_t>(y) * w * 4);
  const auto out = tessivo::resize_lanczos3(rgba, w, h, size, size);
  std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
  return 0;
}
