#pragma once
// A unit of work for the dispatch queues: the engine's move-only void()
// callable with room for six pointers, so an engine pool task (four pointers
// of storage plus its dispatch pointer) travels inline without another
// allocation. Calling an empty one throws std::bad_function_call.

#include "Src/Common/Callable.h"

namespace Dispatch {

using Work = BV::Common::MoveOnlyCallable<void(), 6>;

}  // namespace Dispatch
