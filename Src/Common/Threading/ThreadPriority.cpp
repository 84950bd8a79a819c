/*
 * Turns an engine priority into the service class of a pool's own queue, a global queue level or a
 * shared pool name. Each function is a switch without state whose default branch takes
 * ThreadPriority::Default and also values outside the enum, such as a cast 7.
 */
#include "Src/Common/Threading/ThreadPriority.h"

namespace BV::Threading {

Platform::Dispatch::QoS qosOfPriority(ThreadPriority priority) noexcept {
    switch (priority) {
        case ThreadPriority::UserInteractive: return Platform::Dispatch::QoS::UserInteractive;
        case ThreadPriority::UserInitiated: return Platform::Dispatch::QoS::UserInitiated;
        case ThreadPriority::Utility: return Platform::Dispatch::QoS::Utility;
        case ThreadPriority::Background: return Platform::Dispatch::QoS::Background;
        default: return Platform::Dispatch::QoS::Default;
    }
}

// Coarser than qosOfPriority: UserInteractive and UserInitiated both become High here, so on
// global queues the two can't be told apart, though their pool names still differ.
Platform::Dispatch::GlobalPriority globalPriorityOf(ThreadPriority priority) noexcept {
    switch (priority) {
        case ThreadPriority::UserInteractive:
        case ThreadPriority::UserInitiated: return Platform::Dispatch::GlobalPriority::High;
        case ThreadPriority::Utility: return Platform::Dispatch::GlobalPriority::Low;
        case ThreadPriority::Background: return Platform::Dispatch::GlobalPriority::Background;
        default: return Platform::Dispatch::GlobalPriority::Default;
    }
}

const char* sharedPoolNameOf(ThreadPriority priority) noexcept {
    switch (priority) {
        case ThreadPriority::UserInteractive: return "global-UI";
        case ThreadPriority::UserInitiated: return "global-high";
        case ThreadPriority::Utility: return "global-low";
        case ThreadPriority::Background: return "global-background";
        default: return "global-medium";
    }
}

}  // namespace BV::Threading
