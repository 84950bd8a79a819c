#pragma once
// Where a resource's loading stands, and how a load is asked for.

#include <cstdint>

namespace BV::Diorel::Resources {

enum class LoadStatus : int32_t { Idle = 0, Loading = 1, Loaded = 2 };

// Background: start, do not wait. Blocking and OnAcquire: finished on return;
// OnAcquire means the resource is about to be used.
enum class LoadHint : int32_t { Background = 0, Blocking = 1, OnAcquire = 2 };

const char* toString(LoadStatus status);

}  // namespace BV::Diorel::Resources
