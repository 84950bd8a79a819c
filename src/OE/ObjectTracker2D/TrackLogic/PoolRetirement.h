#pragma once
// Ends a worker pool without waiting for it: a separate thread stops the pool
// (waiting for its running work) and destroys it. Those threads are joined
// when the process exits; when no thread can be started the pool is stopped
// on the caller's thread instead.

#include <memory>

namespace OE::PlatformSpecific::iOS {
class ThreadPool;
}

namespace OE::ObjectTracker2D {

void RetirePool(std::unique_ptr<PlatformSpecific::iOS::ThreadPool> pool);

}  // namespace OE::ObjectTracker2D
