#pragma once
// Location kinds of files named by scene data: the engine's file locations.

#include "Src/Common/IO/FileLocation.h"

namespace BV::Diorel::Serialization {
using FileLocation = BV::IO::FileLocation;
}  // namespace BV::Diorel::Serialization
