#include "images/picture_copy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <semaphore>
#include <system_error>

#include <fmt/format.h>

#include "support/data_dir.h"
#include "images/copy_cache.h"
#include "images/image_files.h"
#include "images/picture_header.h"
#include "images/picture_scale.h"
#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tessivo::images {

namespace fs = std::filesystem;

namespace {

// A decode of a large PNG holds it whole for a moment: a gallery opened on many such pictures takes turns.
std::counting_semaphore<2> decoding(2);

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

}  // namespace

Result<fs::path> picture_copy(const std::string& path, int64_t asked_width, int64_t asked_height) {
  if (asked_width < 1 || asked_height < 1 || asked_width > kMaxCopySide || asked_height > kMaxCopySide)
    return err(fmt::format("Tamanho de cópia inválido: {} × {}", asked_width, asked_height));
  const auto width = static_cast<uint32_t>(asked_width);
  const auto height = static_cast<uint32_t>(asked_height);
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir) return std::move(data_dir).take_error();
  std::error_code ec;
  const fs::path file = fs::canonical(path, ec);
  if (ec) return err(fmt::format("Imagem não encontrada: {}", fs::path(path).filename().string()));
  const fs::path data = fs::canonical(*data_dir, ec);
  if (ec || !lies_inside(file, data) || lies_inside(file, data / "cache"))
    return err(fmt::format("Imagem fora da pasta de dados: {}", path));
  Result<RegularFile> source = open_regular_file(file);
  if (!source) return err(fmt::format("Erro ao ler imagem '{}': {}", path, source.error()));
  const std::optional<PictureSize> size = read_picture_size(source->fd);
  if (!size) return err(fmt::format("Formato não suportado: {}. Use jpg, png ou webp.", path));
  if (Status fits = check_picture(source->fd); !fits) return std::move(fits).take_error();
  // Either way round: an EXIF orientation may turn it.
  const uint32_t side = std::min(width, height);
  if (size->width <= side && size->height <= side) return fs::path(path);

  struct stat st {};
  if (::fstat(source->fd, &st) != 0) return err(fmt::format("Erro ao ler imagem '{}': {}", path, os_error_text(errno)));
  Result<fs::path> dir = cache_dir();
  if (!dir) return dir;
  // Named by the original, its size and time, and the box: a picture replaced under its name is copied anew.
  const fs::path stem = *dir / fmt::format("{}.{}-{}.{}x{}", file.filename().string(), st.st_size,
                                           int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec, width,
                                           height);
  auto made = existing_copy(stem, width, height);
  if (!made || *made) return made ? **made : Result<fs::path>(std::move(made).take_error());
  decoding.acquire();
  struct Release {
    ~Release() { decoding.release(); }
  } release;
  made = existing_copy(stem, width, height);  // made while this one waited
  if (!made || *made) return made ? **made : Result<fs::path>(std::move(made).take_error());
  Result<fs::path> copy = store_copy(stem, [&](const fs::path& temp) { return write_fitted_picture(*source, width, height, temp); });
  if (!copy) return err(fmt::format("Erro ao reduzir imagem '{}': {}", path, copy.error()));
  return copy;
}

}  // namespace tessivo::images
