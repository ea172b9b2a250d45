/*
 * Tells pictures by their extension alone, names stored pictures and temporaries, and copies a
 * picture into place through a temporary. The names new_image_temporary makes must keep the
 * leading dot and ".part" that is_image_temporary looks for.
 */
#include "images/image_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/uuid.h"

namespace tessivo::images {

namespace {

// ASCII lower-casing is the whole story here: no other character lower-cases to a letter of these suffixes.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The extension without its dot; empty for ".png", "name" and "name.".
std::string raw_extension(const std::filesystem::path& path) {
  std::string ext = path.filename().extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

}  // namespace

bool is_supported_image(std::string_view path) {
  const std::string lower = ascii_lower(path);
  for (std::string_view suffix : {".jpg", ".jpeg", ".png", ".webp"})
    if (lower.ends_with(suffix)) return true;
  return false;
}

std::string image_extension(const std::filesystem::path& path) {
  std::string ext = ascii_lower(raw_extension(path));
  // The name ".png" passes is_supported_image, which looks only at the ending, but has no
  // extension as a path, so it gets "jpg" here.
  return ext.empty() ? "jpg" : ext;
}

bool is_gallery_name(const std::filesystem::path& name) {
  const std::string ext = ascii_lower(raw_extension(name));
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp";
}

std::filesystem::path new_image_temporary(const std::filesystem::path& folder) {
  return folder / ("." + new_uuid_v4() + ".part");
}

bool is_image_temporary(std::string_view name) { return name.starts_with('.') && name.ends_with(".part"); }

Status copy_file_into_place(const RegularFile& from, const std::filesystem::path& to) {
  // Made in the target's own folder, so putting it in place does not cross file systems.
  auto temp = create_temp_file(new_image_temporary(to.parent_path()));
  if (!temp) return std::move(temp).take_error();
  if (Status copied = copy_into_temp_file(*temp, from); !copied) {
    discard_temp_file(*temp);
    return copied;
  }
  return commit_temp_file(*temp, to);
}

Status remove_file(const std::filesystem::path& path) {
  // A link is removed itself, not what it points to; a missing file is an error.
  if (::unlink(path.c_str()) != 0) return err(last_os_error());
  return ok_status();
}

// Only the extension survives from the source: "Praia.JPEG" becomes a uuid followed by ".jpeg".
std::string new_stored_name(const std::filesystem::path& source) {
  return new_uuid_v4() + "." + image_extension(source);
}

}  // namespace tessivo::images
