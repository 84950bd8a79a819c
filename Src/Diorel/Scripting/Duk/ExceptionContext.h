#pragma once
// The interrupt context of one script engine, handed to native code as the
// Duktape heap's user data: the native exception a script call left behind,
// the engine's scene, the time of the last update and the heap's budget.
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"
#include "Src/Diorel/Scripting/NativeBudget.h"

namespace BV::Diorel {
class Scene;
}

namespace dukglue {

namespace ScriptBudget {
// Seconds one call into script may run, counted from the last update.
inline constexpr float TIME_LIMIT = 10.0f;
// Bytes of script heap beyond which running script is stopped. Allocations
// succeed up to a quarter more, so that the engine's own work (pushing
// arguments, building the error) still has room while the script unwinds.
inline constexpr std::size_t HEAP_LIMIT = std::size_t{128} << 20;
// Native objects (scene objects, components, assets) the scripts of one lens
// may hold at once; real lenses hold a few thousand at most.
inline constexpr std::size_t NATIVE_OBJECTS = 65536;
// Bytes of texture memory those scripts may hold, about 256 full-HD targets.
inline constexpr std::size_t TEXTURE_BYTES = std::size_t{2} << 30;
// What a render-target texture is counted at: its size follows the camera or
// the screen and is only known when it is drawn into. Full HD, RGBA.
inline constexpr std::size_t RENDER_TARGET_BYTES = std::size_t{1920} * 1080 * 4;
}  // namespace ScriptBudget

class ExceptionContext {
public:
    explicit ExceptionContext(BV::Diorel::Scene* scene);
    ~ExceptionContext();

    // Starts a new call's time budget.
    void updateInterrupt();
    // Whether running script must stop: the call has run longer than
    // timeLimit seconds (0 or less: no limit) since the last update, or the
    // heap holds more than heapLimit bytes. Logs the reason once per call.
    bool shouldInterrupt();

    // Keeps the exception when none is pending yet (the first one wins).
    void storeIfNoneIsPending(std::exception_ptr exception);
    void clearPending() { pendingException = nullptr; }

    // The context of any Duktape context, or null for a heap made elsewhere.
    static ExceptionContext* of(duk_context* context);

    // The heap's allocator (Duktape's memory functions; user data: the context).
    static void* allocate(void* context, std::size_t size);
    static void* reallocate(void* context, void* block, std::size_t size);
    static void release(void* context, void* block);
    std::size_t hardHeapLimit() const { return heapLimit + heapLimit / 4; }

    // The heap's context while it can run script (null before it exists and
    // once it is being destroyed): where a stop found by the allocator is sent.
    duk_context* context = nullptr;

    std::exception_ptr pendingException;
    float timeLimit = ScriptBudget::TIME_LIMIT;
    std::size_t heapLimit = ScriptBudget::HEAP_LIMIT;
    std::size_t heapUsed = 0;
    BV::Diorel::Scene* scene = nullptr;
    std::chrono::steady_clock::time_point lastUpdate;
    // Expires when the engine starts destroying its heap; references that
    // outlive the heap see it and leave the freed memory alone.
    std::shared_ptr<const char> heapAlive = std::make_shared<const char>(1);
    // What the lens's scripts hold outside the heap.
    BV::Diorel::Scripting::NativeBudget nativeBudget;

private:
    // A built-in that spends its time building strings or arrays runs no
    // bytecode, but allocates: every so often the allocator checks the budget
    // and, past it, makes the script stop at its next instruction.
    void pollBudgetOnAllocation(std::size_t size);

    bool stopReported_ = false;
    unsigned allocationsSincePoll_ = 0;
    std::size_t bytesSincePoll_ = 0;
};

}  // namespace dukglue

// Duktape's execution-timeout hook, called from the interpreter's periodic
// interrupt with the heap's user data (an ExceptionContext, or null for a
// heap made elsewhere); non-zero stops the running script with a RangeError.
extern "C" int timeout_check(void* userData);
// Defined with the interpreter: the running script interrupts at its next
// bytecode instruction (and so asks timeout_check). Safe from the allocator.
extern "C" void quor_duktape_interrupt_soon(duk_context* context);
