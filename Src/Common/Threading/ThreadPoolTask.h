#pragma once
// The task types of the worker pools: move-only void() callables that keep
// small targets inline (no allocation per submission).

#include "Src/Common/Base/Callable.h"

namespace BV::Threading {

using Task = BV::Common::Task;  // four pointers inline
// A job handed to a pool's queue by its owner (the texture loading queue).
using ThreadPoolJob = Task;
// Run when an idle worker of a worker pool retires; empty by default.
using WorkerExitHook = BV::Common::MoveOnlyCallable<void(), 2>;

}  // namespace BV::Threading
