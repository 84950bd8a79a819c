/*
 * Keeps the throw for empty calls out of the header, which then needs no <functional>.
 */
#include "Src/Common/Base/Callable.h"

#include <functional>

namespace BV::Common::Detail {

void throwEmptyCallable() { throw std::bad_function_call(); }

}  // namespace BV::Common::Detail
