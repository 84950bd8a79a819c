#pragma once
// The task types of the worker pools: move-only void() callables that keep
// small targets inline (no allocation per submission).

#include "platform/dispatch/Work.h"

namespace BV::Threading {

using Task = Dispatch::Work;
// Run when an idle worker of a worker pool retires; empty by default.
using WorkerExitHook = Dispatch::Work;

}  // namespace BV::Threading
