#pragma once
// The interrupt context of one script engine, handed to native code as the
// Duktape heap's user data: the native exception a script call left behind,
// the engine's scene and the time of the last update.
#include <chrono>
#include <exception>
#include <memory>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"

namespace BV::Diorel {
class Scene;
}

namespace dukglue {

namespace detail {
struct PrototypeCache;
}

class ExceptionContext {
public:
    explicit ExceptionContext(BV::Diorel::Scene* scene);
    ~ExceptionContext();

    void updateInterrupt();
    // Scripts are never interrupted.
    bool shouldInterrupt() const { return false; }

    // Keeps the exception when none is pending yet (the first one wins).
    void storeIfNoneIsPending(std::exception_ptr exception);
    void clearPending() { pendingException = nullptr; }

    // The context of any Duktape context, or null for a heap made elsewhere.
    static ExceptionContext* of(duk_context* context);

    std::exception_ptr pendingException;
    float timeLimit = 10.0f;
    BV::Diorel::Scene* scene = nullptr;
    std::chrono::steady_clock::time_point lastUpdate;
    // Expires when the engine starts destroying its heap; references that
    // outlive the heap see it and leave the freed memory alone.
    std::shared_ptr<const char> heapAlive = std::make_shared<const char>(1);
    // The glue's lookups for this heap, made on first use.
    std::unique_ptr<detail::PrototypeCache> prototypeCache;
};

}  // namespace dukglue

extern "C" int timeout_check(void* userData);
