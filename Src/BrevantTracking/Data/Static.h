#pragma once
// Base of classes that only declare attached properties; never instantiated for state.

#include "Src/BrevantTracking/Data/Object.h"

namespace BV {

class Static : public Object {
    BV_OBJECT_HANDLE(Static, Object)

public:
    Static() = delete;
};

}  // namespace BV
