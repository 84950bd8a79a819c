#pragma once
// The function through which the pipeline hands a job to the host for asynchronous
// execution, carried as an attached value of the pipeline context (code only).

#include <functional>
#include <future>

#include "Src/BrevantTracking/Data/Static.h"
#include "Src/BrevantTracking/Data/Property.h"

namespace BV {

class AsyncHelper : public Static {
    BV_OBJECT_HANDLE(AsyncHelper, Static)

public:
    using AsyncRunnerFunction = std::function<std::future<void>(std::function<void()>)>;

    // Empty when nothing is attached.
    static AsyncRunnerFunction getAsyncRunnerFunction(Object const& object);
    static void setAsyncRunnerFunction(Object& object, AsyncRunnerFunction const& runner);

    static AttachedProperty const AsyncRunnerFunctionProperty;
};

}  // namespace BV
