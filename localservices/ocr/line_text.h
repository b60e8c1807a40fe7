// The clean-up of a recognised line's text that every engine needs.
#pragma once

#include <string>
#include <string_view>

namespace ql::localsvc {

// Removes the spaces that OCR puts between two CJK characters (web/char_classes.h); trims the line.
std::string JoinCjkSpaces(std::string_view line);

}  // namespace ql::localsvc
