#pragma once
// The script engine keeps text as UTF-8 in which characters beyond the 16-bit range are
// two 3-byte surrogate sequences; bindings hand plain UTF-8 to engine code.

#include <string>
#include <string_view>

namespace BV::Diorel {

// Joins surrogate pairs into 4-byte sequences; never reads past the end of the input
// (a truncated sequence at the end is copied as far as it goes).
std::string convertScriptStringToUtf8(std::string_view engineText);

}  // namespace BV::Diorel
