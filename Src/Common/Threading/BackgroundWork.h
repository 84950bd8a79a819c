#pragma once
// Background work nobody waits for (an item of a worker pool, a job whose result is dropped,
// the pool stop that follows a system's last owner) must not still run while the process
// exits: the libraries it runs in are torn down then. Each piece counts itself while it
// lives; the program's end (Src/Common/Base/ProgramEnd.h, or the exit when a program does
// not run it) waits until none is left, a few seconds at most, so that a piece stuck for
// good cannot hold it, then brings the worker threads to rest. Normal teardown never waits.

namespace BV::Threading::BackgroundWork {

// One piece of background work, counted from its making to its end; a moved-from piece
// no longer counts.
class Piece {
public:
    Piece();
    ~Piece();
    Piece(Piece&& other) noexcept : counted_(other.counted_) { other.counted_ = false; }
    Piece& operator=(Piece&&) = delete;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

private:
    bool counted_ = true;
};

// Keeps `piece` counted until the calling thread has ended, its thread-local teardown
// included (a thread of its own that touches EGL releases it there). Called first on a thread
// the caller starts, so that it is that thread's first thread-local object and goes last.
void keepUntilThisThreadEnds(Piece piece);

// Waits until no piece runs, then until every dispatch worker thread is parked, each a few
// seconds at most; worker threads no longer end from then on (see
// Platform::Dispatch::quiesceForExit). True when both came in time.
bool finishBeforeExit();

}  // namespace BV::Threading::BackgroundWork
