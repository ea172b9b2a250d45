/*
 * Copies pictures into the data folder, as projection backgrounds under fresh names or as the
 * clock background under a fixed one. Both ways check the extension and then the decoding work
 * before anything is written. The clock's way fills a temporary, removes the backgrounds left
 * under other extensions and puts the new one in place last; deleting runs the same removal with
 * nothing to keep.
 */
#include "images/backgrounds.h"

#include <system_error>

#include <fmt/format.h>

#include "support/data_dir.h"
#include "images/image_files.h"
#include "images/picture_copy.h"
#include "images/picture_header.h"
#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/uuid.h"

namespace tessivo::images {

namespace fs = std::filesystem;

namespace {
constexpr const char* kUnsupported = "Formato não suportado. Use jpg, png ou webp.";
}

Result<std::string> save_projection_background(const std::string& path) {
  if (!is_supported_image(path)) return err(kUnsupported);
  // The size check, the decode check and the copy all use this one open file, so a path replaced
  // meanwhile does not bring in an unchecked picture.
  Result<RegularFile> source = open_regular_file(path);
  if (!source) return err(fmt::format("Erro ao ler metadata: {}", source.error()));
  // A file of exactly kMaxImageBytes still passes.
  if (source->size > kMaxImageBytes) return err("Imagem muito grande. Máximo 20MB.");
  if (Status fits = check_decode_work(source->fd); !fits) return std::move(fits).take_error();
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir) return std::move(data_dir).take_error();
  const fs::path dir = *data_dir / "backgrounds";
  if (Status real = ensure_real_folder(dir); !real) {
    if (is_symbolic_link(dir)) log_err(fmt::format("[images] Pasta de fundos recusada: {}", real.error()));
    return err(fmt::format("Erro ao criar diretório backgrounds: {}", real.error()));
  }
  const fs::path target = dir / new_stored_name(path);
  Status copied = copy_file_into_place(*source, target);
  if (!copied) return err(fmt::format("Erro ao copiar imagem: {}", copied.error()));
  return target.string();
}

Result<std::string> save_clock_background(const std::string& path) {
  if (!is_supported_image(path)) return err(kUnsupported);
  // No byte limit here, but a picture declaring more pixels than a page can decode is refused; a file that
  // cannot be opened fails in the copy as before.
  if (Result<RegularFile> source = open_regular_file(path))
    if (Status fits = check_decode_work(source->fd); !fits) return std::move(fits).take_error();
  Result<fs::path> found = app_data_dir();
  if (!found) return std::move(found).take_error();
  const fs::path& data_dir = *found;
  // The extension follows the source: choosing "a.PNG" gives clock-bg.png even when the current
  // background is clock-bg.jpg, so the old one is not simply overwritten.
  const fs::path target = data_dir / ("clock-bg." + image_extension(path));
  // Copied aside first: a failed copy keeps the old background, and the current file can be chosen again.
  auto temporary = create_temp_file(data_dir / (std::string(kClockTemporaryPrefix) + new_uuid_v4() + ".tmp"));
  if (!temporary) return err(fmt::format("Erro ao copiar imagem: {}", temporary.error()));
  if (Status copied = copy_into_temp_file(*temporary, path); !copied) {
    discard_temp_file(*temporary);
    return err(fmt::format("Erro ao copiar imagem: {}", copied.error()));
  }
  // The target is spared because the commit below replaces it. Going from clock-bg.jpg to
  // clock-bg.png, the jpg goes here and the png appears with the commit.
  Status removed = remove_clock_backgrounds(data_dir, target);
  if (!removed) {
    discard_temp_file(*temporary);
    return std::move(removed).take_error();
  }
  if (Status renamed = commit_temp_file(*temporary, target); !renamed)
    return err(fmt::format("Erro ao copiar imagem: {}", renamed.error()));
  return target.string();
}

Status delete_clock_background() {
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir) return std::move(data_dir).take_error();
  return remove_clock_backgrounds(*data_dir);
}

Status remove_clock_backgrounds(const fs::path& folder, const fs::path& keep) {
  for (const char* ext : {"jpg", "jpeg", "png", "webp"}) {
    const fs::path file = folder / (std::string("clock-bg.") + ext);
    // Whole paths are compared, so `keep` must be built from the same folder. The default empty
    // path matches none, and all four extensions are tried.
    if (file == keep) continue;
    // A link in its place goes as a link: unlink never follows it.
    if (!exists_no_follow(file)) continue;
    Status removed = remove_file(file);
    // The first failure ends the loop, leaving the later extensions in place.
    if (!removed) return err(fmt::format("Erro ao excluir background: {}", removed.error()));
    forget_picture_copies(file.filename().string());
  }
  return ok_status();
}

}  // namespace tessivo::images
