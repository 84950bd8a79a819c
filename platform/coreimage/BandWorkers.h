// Threads kept for a detector's band scans: started once with the detector, each search
// hands every worker one scan and waits for all of them. A faceless frame is searched at
// camera rate, so starting the threads anew each search would cost dozens of thread starts
// a second.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::CoreImage {

class BandWorkers {
public:
    explicit BandWorkers(std::size_t count);
    // Stops and joins the workers; no run may be in progress.
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    std::size_t size() const { return threads_.size(); }
    // Runs the jobs at the same time: the first ones on the workers, the rest on the calling
    // thread in order. Returns when all have ended; rethrows the first job's failure.
    void run(std::vector<std::function<void()>>& jobs);

private:
    void work(std::size_t index);

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::function<void()>*> jobs_;  // a worker's job this round; null: none
    std::vector<std::exception_ptr> failures_;
    std::size_t pending_ = 0;
    std::uint64_t round_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Platform::CoreImage
