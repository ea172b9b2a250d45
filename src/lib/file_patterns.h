#pragma once
// The file dialog's patterns. A dialog's glob matches a name's case exactly, while cameras and phones name
// their pictures IMG_0001.JPG: every letter of an extension matches either case.
#include <string>
#include <string_view>

namespace tessivo {

// "jpg" -> "*.[jJ][pP][gG]"; a character a glob would read as an operator is escaped.
std::string any_case_pattern(std::string_view extension);

}  // namespace tessivo
