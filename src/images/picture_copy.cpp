#include "images/picture_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "support/data_dir.h"
#include "images/copy_cache.h"
#include "images/decode_verdicts.h"
#include "images/image_files.h"
#include "images/picture_header.h"
#include "images/picture_scale.h"
#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tessivo::images {

namespace fs = std::filesystem;

namespace {

Result<fs::path> cache_dir() {
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir) return data_dir;
  const fs::path dir = *data_dir / "cache" / "pictures";
  // The copies are written there: neither folder may be a link out of the data folder.
  for (const fs::path& folder : {*data_dir / "cache", dir})
    if (Status real = ensure_real_folder(folder); !real) {
      if (is_symbolic_link(folder)) log_err(fmt::format("[images] Pasta de cópias recusada: {}", real.error()));
      return err(fmt::format("Erro ao criar diretório de cache: {}", real.error()));
    }
  return dir;
}

// Below the folder component by component, both resolved.
bool lies_inside(const fs::path& file, const fs::path& folder) {
  auto [folder_end, file_at] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return folder_end == folder.end() && file_at != file.end();
}

// What a request comes to before anything is decoded.
struct LookedUp {
  std::optional<fs::path> ready;  // the answer, when nothing is to be decoded
  RegularFile source;             // else the original, opened and checked
  fs::path stem;
};

// The checks, and the file that answers without a decode: the original when it fits, a copy made earlier.
Result<LookedUp> look_up(const std::string& path, uint32_t width, uint32_t height) {
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir) return std::move(data_dir).take_error();
  std::error_code ec;
  const fs::path file = fs::canonical(path, ec);
  if (ec) return err(fmt::format("Imagem não encontrada: {}", fs::path(path).filename().string()));
  const fs::path data = fs::canonical(*data_dir, ec);
  if (ec || !lies_inside(file, data) || lies_inside(file, data / "cache"))
    return err(fmt::format("Imagem fora da pasta de dados: {}", path));
  // The path checked is the path opened: walked without following a link, so one swapped in since is refused.
  Result<RegularFile> source = open_regular_file_no_links(file);
  if (!source) return err(fmt::format("Erro ao ler imagem '{}': {}", path, source.error()));
  const std::optional<PictureSize> size = read_picture_size(source->fd);
  if (!size) return err(fmt::format("Formato não suportado: {}. Use jpg, png ou webp.", path));
  if (Status fits = check_picture(source->fd); !fits) return std::move(fits).take_error();
  if (auto refused = remembered_decode_refusal(source->fd)) return err(std::move(*refused));
  LookedUp found;
  // Either way round: an EXIF orientation may turn it. The page decodes the original itself: it must not
  // ask more of the decoder than a copy would.
  const uint32_t side = std::min(width, height);
  if (size->width <= side && size->height <= side) {
    if (Status work = check_decode_work_once(source->fd); !work) return std::move(work).take_error();
    found.ready = fs::path(path);
    return found;
  }
  struct stat st {};
  if (::fstat(source->fd, &st) != 0) return err(fmt::format("Erro ao ler imagem '{}': {}", path, os_error_text(errno)));
  Result<fs::path> dir = cache_dir();
  if (!dir) return std::move(dir).take_error();
  // Named by the original, its size and time, and the box: a picture replaced under its name is copied anew.
  found.stem = *dir / fmt::format("{}.{}-{}.{}x{}", file.filename().string(), st.st_size,
                                  int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec, width, height);
  auto made = existing_copy(found.stem, width, height);
  if (!made) return std::move(made).take_error();
  found.ready = std::move(*made);
  found.source = std::move(*source);
  return found;
}

// The copy made now, on the decoding thread; a decode the file asks too much of is refused before it
// starts, one stopped past its budget is refused from then on.
Result<fs::path> decode_copy(const std::string& path, LookedUp& found, uint32_t width, uint32_t height) {
  if (Status work = check_decode_work_once(found.source.fd); !work) return std::move(work).take_error();
  bool stopped = false;
  Result<fs::path> copy = store_copy(found.stem, [&](const fs::path& temp) {
    Result<std::string> written = write_fitted_picture(found.source, width, height, temp);
    stopped = !written && decode_was_stopped(written.error());
    return written;
  });
  if (copy) return copy;
  const std::string why = fmt::format("Erro ao reduzir imagem '{}': {}", path, copy.error());
  if (stopped) {
    log_err(fmt::format("[images] {}", why));
    remember_decode_refusal(found.source.fd, why);
  }
  return err(why);
}

Result<fs::path> make_copy(const std::string& path, uint32_t width, uint32_t height) {
  Result<LookedUp> found = look_up(path, width, height);
  if (!found) return std::move(found).take_error();
  if (found->ready) return *found->ready;
  return decode_copy(path, *found, width, height);
}

}  // namespace

void picture_copy_then(const std::string& path, int64_t asked_width, int64_t asked_height, CopyUse use,
                       CopyMade done) {
  if (asked_width < 1 || asked_height < 1 || asked_width > kMaxCopySide || asked_height > kMaxCopySide)
    return done(err(fmt::format("Tamanho de cópia inválido: {} × {}", asked_width, asked_height)));
  const auto width = static_cast<uint32_t>(asked_width);
  const auto height = static_cast<uint32_t>(asked_height);
  // Even a copy made earlier is looked up in its turn: the gallery's come in the order it asked for them,
  // and the wall's never waits behind them.
  schedule_copy(fmt::format("{}\n{}x{}", path, width, height), use,
                [path, width, height] { return make_copy(path, width, height); }, std::move(done));
}

Result<fs::path> picture_copy(const std::string& path, int64_t width, int64_t height, CopyUse use) {
  std::promise<Result<fs::path>> answer;
  picture_copy_then(path, width, height, use, [&answer](Result<fs::path> made) { answer.set_value(std::move(made)); });
  return answer.get_future().get();
}

}  // namespace tessivo::images
