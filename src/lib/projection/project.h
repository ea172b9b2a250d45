#pragma once
// `project_slide` and `project_image`: keep the slide as the current one, decide whether the projection window
// is reused, moved or still to be created by the console, and hand the slide to the handshake. The decision is
// one for both commands.
#include <functional>
#include <string>

#include "db/connection.h"
#include "lib/projection/payload.h"
#include "lib/projection/states.h"

namespace tessivo::projection {

// Stores the monitor the projection was placed on (the settings row `last_projected_monitor`).
using PersistMonitor = std::function<void(const std::string& monitor)>;

// Writes `last_projected_monitor`; a failure is printed and queued as an "error" telemetry event, never answered.
void persist_last_monitor(DbState& db, const std::string& monitor);

// The commands' bodies, once their arguments are read, with the persistence given by the caller (the
// commands write on the database lane). `project_slide_with` never fails; `project_image` refuses a picture
// the projection could not show (check_projectable_picture) and leaves the wall as it was.
void project_slide_with(const Projection& p, const std::string& monitor, SlidePayload slide,
                        const PersistMonitor& persist);
Status project_image(const Projection& p, const std::string& path, const std::string& monitor,
                     const PersistMonitor& persist);
// `project_image` for a picture already checked.
void project_image_with(const Projection& p, const std::string& path, const std::string& monitor,
                        const PersistMonitor& persist);

}  // namespace tessivo::projection
