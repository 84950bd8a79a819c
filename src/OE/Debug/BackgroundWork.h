#pragma once
// Background work nobody waits for (a job whose result is dropped, the pool stop that follows
// a system's last owner) must not still run while the process exits: the libraries it runs
// in are torn down then. Each piece counts itself while it lives; exit waits until none is
// left. Normal teardown never waits.

#include <memory>

namespace OE::PlatformSpecific::iOS {
class ThreadPool;
}

namespace OE::BackgroundWork {

// One piece of background work, counted from its making to its end.
class Piece {
public:
    Piece();
    ~Piece();
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
};

// Stops `pool` (waiting for its queued work) on a thread of its own, as a piece of
// background work, so that the caller never waits; on the caller's thread when no thread
// can be started.
void stopInBackground(std::unique_ptr<PlatformSpecific::iOS::ThreadPool> pool);

}  // namespace OE::BackgroundWork
