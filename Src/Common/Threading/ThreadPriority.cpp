#include "Src/Common/Threading/ThreadPriority.h"

namespace BV::Threading {

Dispatch::QoS qosOfPriority(ThreadPriority priority) noexcept {
    switch (priority) {
        case ThreadPriority::UserInteractive: return Dispatch::QoS::UserInteractive;
        case ThreadPriority::UserInitiated: return Dispatch::QoS::UserInitiated;
        case ThreadPriority::Utility: return Dispatch::QoS::Utility;
        case ThreadPriority::Background: return Dispatch::QoS::Background;
        default: return Dispatch::QoS::Default;
    }
}

Dispatch::GlobalPriority globalPriorityOf(ThreadPriority priority) noexcept {
    switch (priority) {
        case ThreadPriority::UserInteractive:
        case ThreadPriority::UserInitiated: return Dispatch::GlobalPriority::High;
        case ThreadPriority::Utility: return Dispatch::GlobalPriority::Low;
        case ThreadPriority::Background: return Dispatch::GlobalPriority::Background;
        default: return Dispatch::GlobalPriority::Default;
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
