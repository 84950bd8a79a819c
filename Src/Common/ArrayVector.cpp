/*
 * Builds the overflow error here, which keeps the string and exception headers out of
 * ArrayVector.h.
 */
#include "Src/Common/ArrayVector.h"

#include <string>

#include "Src/Common/ExceptionBase.h"

namespace BV::impl {

void throwArrayVectorFull(std::size_t capacity) {
    throw BV::Exception("ArrayVector: capacity of " + std::to_string(capacity) + " exceeded");
}

}  // namespace BV::impl
