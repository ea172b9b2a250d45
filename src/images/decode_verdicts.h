#pragma once
// What was found about decoding a stored picture, remembered by the file as it is now (device, inode, size,
// modification and change times): a picture is walked once and a refusal is not tried again at every visit
// of a gallery, while a file changed in any way, or replaced under its name, is looked at anew. Held for the
// process's life only: after a restart a picture is walked once more, a matter of milliseconds.
#include <optional>
#include <string>

#include "support/result.h"

namespace tessivo::images {

// check_decode_work (without a name), walked once per file.
Status check_decode_work_once(int fd);

// A refusal found while decoding (a decode stopped past its budget), for the file `fd` is open on.
void remember_decode_refusal(int fd, const std::string& why);
std::optional<std::string> remembered_decode_refusal(int fd);

}  // namespace tessivo::images
