/*
 * Keeps the picture folder behind the gallery and turns its contents into JSON-ready values.
 * Listing, importing and deleting each start by resolving the folder through ensure_images_dir,
 * and a successful import or delete ends in list_images, so the caller gets the folder as it then
 * stands. No list is held in memory: the directory itself is the only state. Imports pass through
 * import_image one by one, while a delete also drops the scaled copies of that picture.
 */
#include "images/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "support/data_dir.h"
#include "images/image_files.h"
#include "images/picture_copy.h"
#include "images/picture_header.h"
#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"

namespace tessivo::images {

namespace fs = std::filesystem;

void to_json(Json& out, const ImageInfo& info) {
  out = Json::object();
  out["filename"] = info.filename;
  out["path"] = info.path;
  out["size"] = info.size;
}

void to_json(Json& out, const ImportRefusal& refusal) {
  out = Json::object();
  out["path"] = refusal.path;
  out["reason"] = refusal.reason;
}

void to_json(Json& out, const ImportOutcome& outcome) {
  out = Json::object();
  // Both vectors are converted element by element through the two overloads above.
  out["images"] = outcome.images;
  out["refused"] = outcome.refused;
}

Result<fs::path> ensure_images_dir() {
  Result<fs::path> data_dir = app_data_dir();
  if (!data_dir) return data_dir;
  fs::path dir = *data_dir / "images";
  if (Status real = ensure_real_folder(dir); !real) {
    // A link standing where the folder belongs is told apart from a folder that could not be made:
    // it is also logged, since pictures would otherwise be written wherever it points.
    if (!is_symbolic_link(dir)) return err(fmt::format("Erro ao criar diretório de imagens: {}", real.error()));
    log_err(fmt::format("[images] Pasta de imagens recusada: {}", real.error()));
    return err(fmt::format("Erro ao ler diretório de imagens: {}", real.error()));
  }
  return dir;
}

Result<std::vector<ImageInfo>> list_images() {
  Result<fs::path> dir = ensure_images_dir();
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return err(fmt::format("Erro ao ler diretório de imagens: {}", os_error_text(ec)));
  std::vector<ImageInfo> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    if (!is_gallery_name(name)) continue;
    // The listing's own size where it has one; nothing is opened to measure.
    std::error_code size_ec;
    const uint64_t size = it->file_size(size_ec);
    // On an error file_size returns the largest value of its type, so the entry is listed with
    // size 0 instead.
    out.push_back(ImageInfo{name.string(), (*dir / name).string(), size_ec ? 0 : size});
  }
  // A failed increment can leave the iterator at its end and finish the loop normally, so the
  // error is tested again here; a listing cut short is never returned as the whole gallery.
  if (ec) return err(fmt::format("Erro ao ler entrada: {}", os_error_text(ec)));
  // Directory order is unspecified. Bytes are compared, so "B.png" comes before "a.png".
  std::stable_sort(out.begin(), out.end(),
                   [](const ImageInfo& a, const ImageInfo& b) { return a.filename < b.filename; });
  return out;
}

namespace {

Status import_image(const fs::path& dir, const std::string& path) {
  if (!is_supported_image(path)) return err(fmt::format("Formato não suportado: {}. Use jpg, png ou webp.", path));
  // The size is the opened descriptor's: a link to a device reads as a size of 0 from the path.
  Result<RegularFile> source = open_regular_file(path);
  if (!source) return err(fmt::format("Erro ao ler metadata de '{}': {}", path, source.error()));
  // Exactly 20,971,520 bytes still pass; one more is refused.
  if (source->size > kMaxImageBytes) return err(fmt::format("Imagem muito grande: '{}'. Máximo 20MB.", path));
  // The allowed scans shrink as the picture grows: a 6000 × 4000 JPEG has 24,000,000 pixels, and
  // 2,400,000,000 / 24,000,000 allows 100. The error already names the picture, so it is returned
  // unwrapped.
  if (Status fits = check_decode_work(source->fd, path); !fits) return fits;
  // Copies from the descriptor that was measured and checked, not from the path again. The name is
  // new each time, so importing one picture twice gives two entries.
  Status copied = copy_file_into_place(*source, dir / new_stored_name(path));
  if (!copied) return err(fmt::format("Erro ao copiar imagem '{}': {}", path, copied.error()));
  return ok_status();
}

}  // namespace

Result<ImportOutcome> import_images(const std::vector<std::string>& paths) {
  Result<fs::path> dir = ensure_images_dir();
  if (!dir) return std::move(dir).take_error();
  ImportOutcome outcome;
  for (const std::string& path : paths)
    if (Status imported = import_image(*dir, path); !imported) {
      log_err(fmt::format("[images] import_images recusado: {}", imported.error()));
      // The log line above must come first, because the error is moved out here.
      outcome.refused.push_back(ImportRefusal{path, std::move(imported).take_error().text});
    }
  Result<std::vector<ImageInfo>> images = list_images();
  // Pictures copied before this failure stay in the folder.
  if (!images) return std::move(images).take_error();
  outcome.images = std::move(*images);
  return outcome;
}

// A NUL is refused because the system calls take c_str() and would act on a shorter name than the
// one checked. Two dots are refused anywhere, even in "a..b.png".
Result<std::vector<ImageInfo>> delete_image(const std::string& filename) {
  // An empty name or "." would name the folder itself.
  if (filename.empty() || filename == "." || filename.find('/') != std::string::npos ||
      filename.find('\\') != std::string::npos || filename.find("..") != std::string::npos ||
      filename.find('\0') != std::string::npos)
    return err("Nome de arquivo inválido");
  Result<fs::path> dir = ensure_images_dir();
  if (!dir) return std::move(dir).take_error();
  // Relative to the folder just checked: the name is looked at and removed in that folder, whatever
  // replaces it meanwhile.
  const int folder = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW makes this fail if the folder has become a link since it was checked.
  if (folder < 0) return err(fmt::format("Erro ao ler diretório de imagens: {}", last_os_error()));
  struct stat st {};
  // Outcomes are collected instead of returned, so every branch reaches the close below.
  Status removed = ok_status();
  bool deleted = false;
  if (::fstatat(folder, filename.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Missing: nothing to delete.
  } else if (S_ISLNK(st.st_mode)) {
    const std::string refusal = link_refused_text(*dir / filename);
    log_err(fmt::format("[images] delete_image recusado: {}", refusal));
    removed = err(fmt::format("Erro ao excluir imagem '{}': {}", filename, refusal));
  } else if (!is_gallery_name(filename)) {
    // Only what the gallery lists is the gallery's to delete.
    removed = err("Nome de arquivo inválido");
  } else if (::unlinkat(folder, filename.c_str(), 0) != 0) {
    // With flags 0 a folder named like a picture is not removed and ends here. The error is read
    // before close can change errno.
    removed = err(fmt::format("Erro ao excluir imagem '{}': {}", filename, last_os_error()));
  } else {
    deleted = true;
  }
  ::close(folder);
  if (!removed) return std::move(removed).take_error();
  if (deleted) forget_picture_copies(filename);
  return list_images();
}

}  // namespace tessivo::images
