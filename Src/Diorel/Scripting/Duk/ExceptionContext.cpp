#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"

#include <duktape.h>

#include "Src/Diorel/Scripting/Duk/Glue/ProtoManager.h"

namespace dukglue {

ExceptionContext::ExceptionContext(BV::Diorel::Scene* sceneOfEngine)
    : scene(sceneOfEngine), lastUpdate(std::chrono::steady_clock::now()) {}

ExceptionContext::~ExceptionContext() = default;

void ExceptionContext::updateInterrupt() { lastUpdate = std::chrono::steady_clock::now(); }

void ExceptionContext::storeIfNoneIsPending(std::exception_ptr exception) {
    if (!pendingException)
        pendingException = std::move(exception);
}

ExceptionContext* ExceptionContext::of(duk_context* context) {
    duk_memory_functions functions{};
    duk_get_memory_functions(context, &functions);
    return static_cast<ExceptionContext*>(functions.udata);
}

}  // namespace dukglue

extern "C" int timeout_check(void*) { return 0; }
