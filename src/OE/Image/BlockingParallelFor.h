#pragma once
// OpenCV's parallel loops on a pool whose idle threads sleep on a condition
// variable. OpenCV's own backend (oneTBB here) keeps its idle workers spinning
// in sched_yield between loops; on a machine that does other work those spins
// take processor time from the frame's own threads. The loop bodies and the
// stripes OpenCV cuts are unchanged, so the results are the same.
#include <opencv2/core/parallel/parallel_backend.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace OE {

class BlockingParallelFor final : public cv::parallel::ParallelForAPI {
public:
    // threads: the loop's whole width, the calling thread included (at least 1).
    explicit BlockingParallelFor(int threads);
    ~BlockingParallelFor() override;
    BlockingParallelFor(const BlockingParallelFor&) = delete;
    BlockingParallelFor& operator=(const BlockingParallelFor&) = delete;

    // Runs tasks 0..tasks-1, one task per call of body; the caller runs tasks too
    // and returns once all are done. A loop called from inside a task, or while
    // another thread's loop holds the pool, runs on the calling thread alone.
    // The first exception a task throws is thrown here after the others end.
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override;
    int getThreadNum() const override;
    int getNumThreads() const override;
    // Not while a loop runs (as OpenCV's own setNumThreads).
    int setNumThreads(int threads) override;
    const char* getName() const override { return "blocking"; }

private:
    void start(int threads);
    void stop();
    void work(int index);
    // Takes and runs chunks of the current loop's tasks until none is left.
    void runTasks(std::unique_lock<std::mutex>& lock);

    std::mutex loopMutex_;  // one loop at a time on the pool
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    int threads_ = 1;
    bool stopping_ = false;
    std::uint64_t loop_ = 0;  // counts loops, so a worker sees a new one
    static constexpr int CHUNKS_PER_THREAD = 4;
    int tasks_ = 0;
    int chunk_ = 1;
    std::atomic<int> nextTask_{0};  // the first task not yet taken
    int unfinished_ = 0;
    int joined_ = 0;  // threads taking tasks of the current loop
    FN_parallel_for_body_cb_t body_ = nullptr;
    void* data_ = nullptr;
    std::exception_ptr error_;
};

// Makes OpenCV's parallel loops run on a BlockingParallelFor as wide as
// OpenCV's present thread count. Call once at the start of main, before other
// threads use OpenCV.
void useBlockingParallelFor();

}  // namespace OE
