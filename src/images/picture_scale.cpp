#include "images/picture_scale.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tessivo::images {

namespace {

struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// The largest size inside the box in the picture's proportions, never above its own.
std::pair<int, int> fitted(int width, int height, uint32_t box_width, uint32_t box_height) {
  const double scale = std::min({1.0, double(box_width) / width, double(box_height) / height});
  return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

std::string taken_text(GError* error) {
  std::string text = error ? error->message : "erro desconhecido ao decodificar";
  if (error) g_error_free(error);
  return text;
}

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer side) {
  const auto [w, h] = fitted(width, height, GPOINTER_TO_UINT(side), GPOINTER_TO_UINT(side));
  if (w < width) gdk_pixbuf_loader_set_size(loader, w, h);
}

// Decoded within a side × side square: the orientation is known only once decoded, and either way round fits.
Result<Pixbuf> load_with_pixbuf(const RegularFile& source, uint32_t side) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), GUINT_TO_POINTER(side));
  Status fed = read_file_chunks(source, [&loader](std::string_view chunk) -> Status {
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(chunk.data()), chunk.size(), &error))
      return err(taken_text(error));
    return ok_status();
  });
  GError* error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), fed ? &error : nullptr);
  if (!fed) return std::move(fed).take_error();
  if (!closed) return err(taken_text(error));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!decoded) return err("nenhuma imagem decodificada");
  return Pixbuf(gdk_pixbuf_apply_embedded_orientation(decoded));
}

Result<Pixbuf> load_webp(const RegularFile& source, uint32_t side) {
  Result<std::string> bytes = read_file_bytes(source);
  if (!bytes) return std::move(bytes).take_error();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data, bytes->size(), &config.input) != VP8_STATUS_OK)
    return err("WebP inválido");
  const auto [w, h] = fitted(config.input.width, config.input.height, side, side);
  const bool alpha = config.input.has_alpha;
  Pixbuf pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h));
  if (!pixbuf) return err("memória insuficiente para a imagem");
  config.options.use_scaling = w != config.input.width || h != config.input.height;
  config.options.scaled_width = w;
  config.options.scaled_height = h;
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = gdk_pixbuf_get_pixels(pixbuf.get());
  config.output.u.RGBA.stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  config.output.u.RGBA.size = gdk_pixbuf_get_byte_length(pixbuf.get());
  const VP8StatusCode status = WebPDecode(data, bytes->size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return err("WebP inválido (código " + std::to_string(int(status)) + ")");
  return pixbuf;
}

bool is_webp(int fd) {
  char head[12];
  return ::pread(fd, head, sizeof head, 0) == sizeof head && std::string_view(head, 4) == "RIFF" &&
         std::string_view(head + 8, 4) == "WEBP";
}

}  // namespace

Result<std::string> write_fitted_picture(const RegularFile& source, uint32_t width, uint32_t height,
                                         const std::filesystem::path& target) {
  const uint32_t side = std::max(width, height);
  Result<Pixbuf> loaded = is_webp(source.fd) ? load_webp(source, side) : load_with_pixbuf(source, side);
  if (!loaded) return std::move(loaded).take_error();
  Pixbuf picture = std::move(*loaded);
  const int w = gdk_pixbuf_get_width(picture.get());
  const int h = gdk_pixbuf_get_height(picture.get());
  if (const auto [fw, fh] = fitted(w, h, width, height); fw < w || fh < h) {
    picture.reset(gdk_pixbuf_scale_simple(picture.get(), fw, fh, GDK_INTERP_BILINEAR));
    if (!picture) return err("memória insuficiente para a imagem");
  }
  const bool alpha = gdk_pixbuf_get_has_alpha(picture.get());
  GError* error = nullptr;
  const bool saved = alpha ? gdk_pixbuf_save(picture.get(), target.c_str(), "png", &error, "compression", "3", nullptr)
                           : gdk_pixbuf_save(picture.get(), target.c_str(), "jpeg", &error, "quality", "90", nullptr);
  if (!saved) return err(taken_text(error));
  return std::string(alpha ? "png" : "jpg");
}

}  // namespace tessivo::images
