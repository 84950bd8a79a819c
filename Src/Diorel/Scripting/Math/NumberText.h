#pragma once
// Locale-independent float texts of the maths types: the default stream form
// (%g with six significant digits) and the fixed form (%f, six decimals).
#include <string>

namespace BV::Diorel::Scripting::MathText {

std::string general(float value);
std::string fixed(float value);

}  // namespace BV::Diorel::Scripting::MathText
