#pragma once
// Engine pool priorities and the dispatch classes they map to.

#include <string>

#include "platform/dispatch/Dispatch.h"

namespace BV::Threading {

// Values 0 to 4; any other value behaves as Default.
enum class ThreadPriority : int {
    UserInteractive = 0,
    UserInitiated = 1,
    Default = 2,
    Utility = 3,
    Background = 4,
};

Platform::Dispatch::QoS qosOfPriority(ThreadPriority priority) noexcept;
Platform::Dispatch::GlobalPriority globalPriorityOf(ThreadPriority priority) noexcept;
// "global-UI", "global-high", "global-medium", "global-low", "global-background".
const char* sharedPoolNameOf(ThreadPriority priority) noexcept;

}  // namespace BV::Threading
