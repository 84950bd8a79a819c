#include "platform/dispatch/Work.h"

#include <functional>

namespace Dispatch::Detail {

void throwEmptyWork() { throw std::bad_function_call(); }

}  // namespace Dispatch::Detail
