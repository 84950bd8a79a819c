#include "platform/coreimage/BandScans.h"

#include <cstddef>
#include <exception>

namespace Platform::CoreImage {

// The searching thread waits for the bands: they run at its own class.
BandScans::BandScans()
    : queue_(Dispatch::createConcurrentQueue("quor.coreimage.bands", Dispatch::QoS::UserInitiated)),
      group_(Dispatch::Group::create()) {}

void BandScans::run(std::vector<std::function<void()>>& scans) {
    if (scans.empty())
        return;
    const std::size_t queued = scans.size() - 1;
    // Written by each scan's own item before it leaves the group, read after the wait.
    std::vector<std::exception_ptr> failures(scans.size());
    for (std::size_t i = 0; i < queued; ++i)
        queue_->async(group_, [&scans, &failures, i] {
            try {
                scans[i]();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    try {
        scans[queued]();
    } catch (...) {
        failures[queued] = std::current_exception();
    }
    // Every scan ends before the caller's frame and cascades may go, failed or not.
    group_->wait();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

}  // namespace Platform::CoreImage
