/*
 * Stores the job runner as an attached value on whichever object the caller passes; the setter and
 * the getter share one property as their key, so what one writes to an object the other reads back
 * from it.
 */
#include "Src/BrevantTracking/Tracking/AsyncHelper.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

AttachedProperty const AsyncHelper::AsyncRunnerFunctionProperty =
    Detail::makeAttachedProperty<AsyncHelper, AsyncHelper::AsyncRunnerFunction>("AsyncRunnerFunction",
                                                                                PropertyFlags::INTERNAL);

AsyncHelper::AsyncRunnerFunction AsyncHelper::getAsyncRunnerFunction(Object const& object) {
    return Detail::readValue<AsyncRunnerFunction>(object, AsyncRunnerFunctionProperty);
}

void AsyncHelper::setAsyncRunnerFunction(Object& object, AsyncRunnerFunction const& runner) {
    Detail::writeValue(object, AsyncRunnerFunctionProperty, runner);
}

}  // namespace BV
