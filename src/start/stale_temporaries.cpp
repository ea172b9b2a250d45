#include "start/stale_temporaries.h"

#include <fcntl.h>

#include <fmt/format.h>

#include <chrono>
#include <string_view>

#include "crash_report/crash_file.h"
#include "support/data_dir.h"
#include "images/backgrounds.h"
#include "images/image_files.h"
#include "support/files.h"
#include "support/log.h"
#include "support/temp_file.h"

namespace tessivo {

namespace fs = std::filesystem;

namespace {

// Names of our temporaries in the data folder itself; nothing else there is touched.
bool data_folder_temporary(std::string_view name) {
  const std::string report_prefix = std::string(kCrashReportFileName) + ".";
  if (name.starts_with(report_prefix) && name.size() > report_prefix.size()) return true;
  if (name.starts_with(images::kClockTemporaryPrefix) && name.ends_with(".tmp")) return true;
  return name == "zorvane.db.partial";
}

bool hidden_part(std::string_view name) { return name.starts_with('.') && name.ends_with(".part"); }

// A folder of ours, reached from the data folder through no link: a sweep never removes anything elsewhere.
bool real_subfolder(const fs::path& data_dir, const fs::path& relative) {
  const OpenFolder data(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return data.fd >= 0 && open_folder_beneath(data, relative, data_dir).ok();
}

}  // namespace

size_t sweep_stale_temporaries(const fs::path& data_dir, fs::file_time_type changed_before) {
  size_t removed = remove_stale_temporaries(data_dir, data_folder_temporary, changed_before);
  if (real_subfolder(data_dir, "audio_cache"))
    removed += remove_stale_temporaries(data_dir / "audio_cache", hidden_part, changed_before);
  for (const char* folder : {"images", "backgrounds", "cache/pictures"})
    if (real_subfolder(data_dir, folder))
      removed += remove_stale_temporaries(data_dir / folder, images::is_image_temporary, changed_before);
  if (removed > 0) log_out(fmt::format("[setup] Arquivos temporários antigos removidos: {}", removed));
  return removed;
}

void sweep_stale_temporaries_at_start() {
  auto data_dir = app_data_dir();
  if (!data_dir) return;
  // File times come from a coarse clock: a file written just after our start may read a little earlier.
  (void)sweep_stale_temporaries(*data_dir, process_start_time() - std::chrono::seconds(1));
}

}  // namespace tessivo
