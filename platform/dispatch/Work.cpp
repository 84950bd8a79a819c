/*
 * Throws for an empty call here, sparing Work.h the functional header.
 */
#include "platform/dispatch/Work.h"

#include <functional>

namespace Platform::Dispatch::Detail {

void throwEmptyWork() { throw std::bad_function_call(); }

}  // namespace Platform::Dispatch::Detail
