#include "start/stale_temporaries.h"

#include <fmt/format.h>

#include <chrono>
#include <string_view>

#include "crash_report/crash_file.h"
#include "support/data_dir.h"
#include "images/backgrounds.h"
#include "images/image_files.h"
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

}  // namespace

size_t sweep_stale_temporaries(const fs::path& data_dir, fs::file_time_type changed_before) {
  size_t removed = remove_stale_temporaries(data_dir, data_folder_temporary, changed_before);
  removed += remove_stale_temporaries(data_dir / "audio_cache", hidden_part, changed_before);
  for (const char* folder : {"images", "backgrounds"})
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
