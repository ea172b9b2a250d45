/*
 * Turns a picture file into a JPEG or PNG that fits a given box. The first twelve bytes choose the
 * decoder: libwebp's incremental one for WebP, a gdk-pixbuf loader for the rest. Both are fed
 * through feed_in_pieces, which checks one CpuBudget along the way, and both decode within a
 * square as wide as the box's longer edge. write_fitted_picture then shrinks that result to the
 * box itself, picks the format from the alpha channel and saves it.
 */
#include "images/picture_scale.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tessivo::images {

namespace {

// Both written into the budget error and searched for by decode_was_stopped, so the two agree only
// while they share this constant.
constexpr std::string_view kStopped = "a decodificação passou de ";

// The decoder gets the file a piece at a time, so a decode past its budget stops within one piece's work.
constexpr size_t kPiece = 8 * 1024;

// Counts the calling thread alone, so two readings can be subtracted only when the same thread
// took them.
std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The decoding thread's processor time, not the clock's: a busy machine stretches a decode, not its work.
class CpuBudget {
 public:
  // The budget runs from construction, so reading the header counts too; check() must run on the
  // thread that built the object.
  explicit CpuBudget(std::chrono::nanoseconds budget) : budget_(budget), start_(thread_cpu_time()) {}
  Status check() const {
    if (thread_cpu_time() - start_ <= budget_) return ok_status();
    const double seconds = std::chrono::duration<double>(budget_).count();
    // The "g" format drops needless zeros: 10'000 ms reads "10 s", 1'500 ms reads "1.5 s".
    return err(fmt::format("{}{:g} s de processador", kStopped, seconds));
  }

 private:
  std::chrono::nanoseconds budget_;
  std::chrono::nanoseconds start_;
};

// Each chunk of the file in pieces, the budget checked before each.
Status feed_in_pieces(const RegularFile& source, const CpuBudget& budget,
                      const std::function<Status(std::string_view)>& decoder) {
  return read_file_chunks(source, [&](std::string_view chunk) -> Status {
    // substr shortens the last piece: a chunk of 20000 bytes goes in as 8192, 8192 and 3616.
    for (size_t at = 0; at < chunk.size(); at += kPiece) {
      if (Status within = budget.check(); !within) return within;
      if (Status fed = decoder(chunk.substr(at, kPiece)); !fed) return fed;
    }
    // Catches an overrun in the chunk's last piece, which no check inside the loop comes after.
    return budget.check();
  });
}

struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// The largest size inside the box in the picture's proportions, never above its own.
std::pair<int, int> fitted(int width, int height, uint32_t box_width, uint32_t box_height) {
  // The tighter edge decides: 4000×3000 in a 1000×1000 box gives min(1, 0.25, 0.33), so 1000×750.
  // The 1.0 is what prevents enlarging.
  const double scale = std::min({1.0, double(box_width) / width, double(box_height) / height});
  // A very thin picture keeps at least one pixel: 5000×2 in 100×100 has a height of 0.04, which
  // would round to 0.
  return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

// Takes ownership of the error: the message is copied before the free, and a null error gets a
// general text.
std::string taken_text(GError* error) {
  std::string text = error ? error->message : "erro desconhecido ao decodificar";
  if (error) g_error_free(error);
  return text;
}

// Runs inside gdk_pixbuf_loader_write once the header has given the size, before pixels are
// decoded; this is when the loader can still be told to produce a smaller picture.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer side) {
  const auto [w, h] = fitted(width, height, GPOINTER_TO_UINT(side), GPOINTER_TO_UINT(side));
  if (w < width) gdk_pixbuf_loader_set_size(loader, w, h);
}

// Decoded within a side × side square: the orientation is known only once decoded, and either way round fits.
Result<Pixbuf> load_with_pixbuf(const RegularFile& source, uint32_t side, const CpuBudget& budget) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  // The number itself travels in the pointer argument, so there is no data that must outlive the
  // handler.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), GUINT_TO_POINTER(side));
  Status fed = feed_in_pieces(source, budget, [&loader](std::string_view chunk) -> Status {
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(chunk.data()), chunk.size(), &error))
      return err(taken_text(error));
    return ok_status();
  });
  GError* error = nullptr;
  // Closed either way (the loader insists); on a failure it only ends, with its own complaint ignored.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), fed ? &error : nullptr);
  // A feeding error, the budget's included, comes before the closing one, because closing a
  // half-fed loader complains as a consequence.
  if (!fed) return std::move(fed).take_error();
  if (!closed) return err(taken_text(error));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!decoded) return err("nenhuma imagem decodificada");
  // The loader owns `decoded`; this call returns a reference of our own, which stays valid when
  // the loader is released on return.
  return Pixbuf(gdk_pixbuf_apply_embedded_orientation(decoded));
}

Result<Pixbuf> load_webp(const RegularFile& source, uint32_t side, const CpuBudget& budget) {
  // The header alone gives the size: the picture itself is decoded as it is read, a piece at a time.
  char head[64];
  // pread leaves the file offset alone, so a later sequential read still begins where it would
  // have. A file shorter than the buffer passes on only the bytes it has.
  const ssize_t got = ::pread(source.fd, head, sizeof head, 0);
  WebPDecoderConfig config;
  if (got <= 0 || !WebPInitDecoderConfig(&config) ||
      WebPGetFeatures(reinterpret_cast<const uint8_t*>(head), static_cast<size_t>(got), &config.input) != VP8_STATUS_OK)
    return err("WebP inválido");
  const auto [w, h] = fitted(config.input.width, config.input.height, side, side);
  const bool alpha = config.input.has_alpha;
  Pixbuf pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h));
  if (!pixbuf) return err("memória insuficiente para a imagem");
  config.options.use_scaling = w != config.input.width || h != config.input.height;
  config.options.scaled_width = w;
  config.options.scaled_height = h;
  // Must agree with the pixbuf made above: four bytes a pixel with alpha, three without.
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  // libwebp writes straight into the pixbuf's pixels, so no copy is needed and the pixbuf must
  // outlive the decoder. The stride comes from the pixbuf because its rows may be padded.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = gdk_pixbuf_get_pixels(pixbuf.get());
  config.output.u.RGBA.stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  config.output.u.RGBA.size = gdk_pixbuf_get_byte_length(pixbuf.get());
  // Begins without data; WebPIAppend brings it. The decoder keeps using `config`, which must stay
  // in place until WebPIDelete.
  WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
  if (!decoder) return err("WebP inválido");
  // Suspended means more bytes are wanted. If it is still so after the last piece, the file was
  // cut short, which is reported below.
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  Status fed = feed_in_pieces(source, budget, [&](std::string_view piece) -> Status {
    if (status == VP8_STATUS_OK) return ok_status();  // whole already: what follows is metadata
    status = WebPIAppend(decoder, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED)
      return err("WebP inválido (código " + std::to_string(int(status)) + ")");
    return ok_status();
  });
  // Freed before the returns below, so failures leak nothing; the pixels are external memory and
  // stay with the pixbuf.
  WebPIDelete(decoder);
  WebPFreeDecBuffer(&config.output);
  if (!fed) return std::move(fed).take_error();
  if (status != VP8_STATUS_OK) return err("WebP inválido: arquivo incompleto");
  return pixbuf;
}

bool is_webp(int fd) {
  char head[12];
  // A short or failed read is not 12 bytes and answers false, which sends the file to gdk-pixbuf.
  // Bytes 4 to 7 hold the RIFF length and are not compared.
  return ::pread(fd, head, sizeof head, 0) == sizeof head && std::string_view(head, 4) == "RIFF" &&
         std::string_view(head + 8, 4) == "WEBP";
}

}  // namespace

bool decode_was_stopped(std::string_view error) { return error.starts_with(kStopped); }

Result<std::string> write_fitted_picture(const RegularFile& source, uint32_t width, uint32_t height,
                                         const std::filesystem::path& target, std::chrono::nanoseconds cpu_budget) {
  // For an 800×600 box, a 4000×3000 photo stored sideways decodes to 800×600, is turned to
  // 600×800, and the second fitting below makes it 450×600.
  const uint32_t side = std::max(width, height);
  const CpuBudget budget(cpu_budget);
  Result<Pixbuf> loaded = is_webp(source.fd) ? load_webp(source, side, budget) : load_with_pixbuf(source, side, budget);
  if (!loaded) return std::move(loaded).take_error();
  Pixbuf picture = std::move(*loaded);
  const int w = gdk_pixbuf_get_width(picture.get());
  const int h = gdk_pixbuf_get_height(picture.get());
  if (const auto [fw, fh] = fitted(w, h, width, height); fw < w || fh < h) {
    // The new pixbuf is made before reset releases the old one, so the source is alive while it is
    // scaled.
    picture.reset(gdk_pixbuf_scale_simple(picture.get(), fw, fh, GDK_INTERP_BILINEAR));
    if (!picture) return err("memória insuficiente para a imagem");
  }
  // The channel decides, not the pixels: a picture with an alpha channel becomes PNG even if every
  // pixel is opaque, as JPEG cannot hold the channel.
  const bool alpha = gdk_pixbuf_get_has_alpha(picture.get());
  GError* error = nullptr;
  const bool saved = alpha ? gdk_pixbuf_save(picture.get(), target.c_str(), "png", &error, "compression", "3", nullptr)
                           : gdk_pixbuf_save(picture.get(), target.c_str(), "jpeg", &error, "quality", "90", nullptr);
  if (!saved) return err(taken_text(error));
  return std::string(alpha ? "png" : "jpg");
}

}  // namespace tessivo::images
