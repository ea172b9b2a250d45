#pragma once
// A picture goes to the projection only when the projection page can read it: otherwise the audience would
// see black while the console says it is live.
#include <string>

#include "support/result.h"

namespace tessivo::projection {

// Refuses, in Portuguese, a picture that is missing ("Imagem não encontrada: {name}"), outside the files the
// projection window may read, not a regular file, empty or unreadable. Refusals are logged.
Status check_projectable_picture(const std::string& path);

}  // namespace tessivo::projection
