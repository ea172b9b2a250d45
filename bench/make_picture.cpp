// Writes a JPEG for the picture benchmarks and tests:
//   bench_make_picture WIDTH HEIGHT QUALITY FILE           a photo-like one: smooth colour with grain, so it
//                                                          weighs what a camera's picture of that size weighs
//   bench_make_picture WIDTH HEIGHT QUALITY FILE REPEATS   a progressive one of one flat colour whose last scan
//                                                          comes REPEATS more times: a few bytes each, and each
//                                                          a pass of the decoder over the whole picture
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

int photo(int width, int height, const char* quality, const char* file) {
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
  if (!gdk_pixbuf_save(pb, file, "jpeg", &error, "quality", quality, nullptr)) {
    std::fprintf(stderr, "bench_make_picture: %s\n", error->message);
    return 1;
  }
  g_object_unref(pb);
  return 0;
}

int repeated_scans(int width, int height, int quality, const char* file, int repeats) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &bytes, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (size_t i = 0; i < row.size(); i += 3) row[i] = 200, row[i + 1] = 120, row[i + 2] = 40;
  JSAMPROW rows[1] = {row.data()};
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  const std::string jpeg(reinterpret_cast<char*>(bytes), size);
  jpeg_destroy_compress(&c);
  std::free(bytes);
  // The last scan runs from its marker to the end-of-image marker.
  const size_t last = jpeg.rfind("\xff\xda");
  const std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  std::ofstream out(file, std::ios::binary);
  out << jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < repeats; ++i) out << scan;
  out << "\xff\xd9";
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: bench_make_picture WIDTH HEIGHT QUALITY FILE [REPEATS]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  if (argc == 6) return repeated_scans(width, height, std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
  return photo(width, height, argv[3], argv[4]);
}
