#include "Src/Common/TimeMachine.h"

#include <chrono>
#include <memory>

#include "Src/Common/BrevantCoreContext.h"

namespace BV {

TimeMachine* TimeMachine::Instance() {
    BrevantCoreContext* context = BrevantCoreContext::getContext(true);
    if (!context)
        return nullptr;
    auto& slot = context->timeMachineSlot();
    if (!slot)
        slot = std::make_shared<TimeMachine>();
    return slot.get();
}

double TimeMachine::_getAbsoluteTime() {
    using Clock = std::chrono::steady_clock;
    // Read after the first moment is fixed, so no thread sees a time before it.
    static const Clock::time_point first = Clock::now();
    const auto now = Clock::now();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - first).count();
    return static_cast<double>(nanoseconds / 1000) / 1e6;
}

}  // namespace BV
