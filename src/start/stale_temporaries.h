#pragma once
// Temporaries of our own that a killed process left in the data folder: half-written crash reports, audio
// downloads, pictures being stored or copied (the gallery, the backgrounds, the copies' cache) and the seed
// copy; each folder is reached through no link. They are removed at start, but only when stale: changed before
// this process started and not locked by a writer that is still alive (an instance without the
// single-instance lock, or the one that is handing over to us on a restart, may still be writing).
#include <filesystem>

namespace tessivo {

// Answers how many files were removed (and logs it when any were).
size_t sweep_stale_temporaries(const std::filesystem::path& data_dir, std::filesystem::file_time_type changed_before);

// The same for the user's data folder, with this process's start time less a second of clock granularity.
void sweep_stale_temporaries_at_start();

}  // namespace tessivo
