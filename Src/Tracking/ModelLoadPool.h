#pragma once
// The pool the object detector and object tracking trackers load their models on:
// the shared worker pool of priority 2 unless another is installed (tests install one
// they run by hand, so that a load finishes exactly when they say).

#include <memory>

namespace BV::Threading {
class ThreadPool;
}

namespace BV::Tracking {

// Trackers made afterwards load on `pool`; an empty one puts back the shared pool.
void installModelLoadPool(std::shared_ptr<Threading::ThreadPool> pool);
std::shared_ptr<Threading::ThreadPool> modelLoadPool();

}  // namespace BV::Tracking
