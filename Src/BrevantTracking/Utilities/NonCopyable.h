#pragma once
// The package's name for the engine's base that forbids copying.

#include "Src/Common/Base/NonCopyable.h"

namespace BV::Utilities {

using NonCopyable = BV::NonCopyable;

}  // namespace BV::Utilities
