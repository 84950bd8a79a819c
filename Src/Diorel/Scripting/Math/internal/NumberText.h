#pragma once
// The default stream form of a float (%g, six significant digits) that the
// maths types print, independent of the process locale.
#include <string>

namespace BV::Diorel::Scripting::MathText {

std::string general(float value);

}  // namespace BV::Diorel::Scripting::MathText
