// Runs a detector's band scans at the same time on a concurrent dispatch queue of its own:
// the dispatch workers are kept between searches, so a faceless frame searched at camera
// rate starts no thread for its bands.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace Platform::CoreImage {

class BandScans {
public:
    BandScans();
    BandScans(const BandScans&) = delete;
    BandScans& operator=(const BandScans&) = delete;

    // Runs the scans at the same time: all but the last on the queue, the last on the
    // calling thread. Returns when all have ended; rethrows the first scan's failure.
    void run(std::vector<std::function<void()>>& scans);

private:
    Dispatch::QueuePtr queue_;
    std::shared_ptr<Dispatch::Group> group_;
};

}  // namespace Platform::CoreImage
