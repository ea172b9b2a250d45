#pragma once
// `project_slide` and `project_image`: keep the slide as the current one, decide whether the projection window
// is reused, moved or still to be created by the console, and hand the slide to the handshake.
#include <functional>
#include <string>

#include "db/connection.h"
#include "lib/projection/payload.h"
#include "lib/projection/states.h"

namespace tessivo::projection {

// Stores the monitor the projection was placed on (the settings row `last_projected_monitor`).
using PersistMonitor = std::function<void(const std::string& monitor)>;

// Commands `project_slide` and `project_image`; both answer null once their arguments are read, except that
// `project_image` first refuses a picture the projection could not show (check_projectable_picture).
Status project_slide(const Projection& p, DbState& db, ProjectSlideArgs args);
Status project_image(const Projection& p, DbState& db, const std::string& path, const std::string& monitor);

// Writes `last_projected_monitor`; a failure is printed and queued as an "error" telemetry event, never answered.
void persist_last_monitor(DbState& db, const std::string& monitor);

// The bodies, with the persistence given by the caller. Neither ever fails.
void project_slide_with(const Projection& p, const std::string& monitor, SlidePayload slide,
                        const PersistMonitor& persist);
void project_image_with(const Projection& p, const std::string& path, const std::string& monitor,
                        const PersistMonitor& persist);

}  // namespace tessivo::projection
