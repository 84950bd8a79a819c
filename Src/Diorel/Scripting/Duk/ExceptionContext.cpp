#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"

#include <duktape.h>

#include <cstdlib>
#include <cstring>

#include "Src/Common/Log.h"

namespace dukglue {

namespace {
// Every block carries its size in front of it, aligned for any type, so that
// reallocations and releases keep the heap's count exact.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

std::size_t& sizeOf(void* header) { return *static_cast<std::size_t*>(header); }

// How often the allocator reads the clock: after this many allocations or
// bytes, whichever comes first.
constexpr unsigned POLL_ALLOCATIONS = 64;
constexpr std::size_t POLL_BYTES = std::size_t{1} << 20;
}  // namespace

ExceptionContext::ExceptionContext(BV::Diorel::Scene* sceneOfEngine)
    : scene(sceneOfEngine), lastUpdate(std::chrono::steady_clock::now()) {}

ExceptionContext::~ExceptionContext() = default;

void ExceptionContext::updateInterrupt() {
    lastUpdate = std::chrono::steady_clock::now();
    stopReported_ = false;
}

bool ExceptionContext::shouldInterrupt() {
    const bool overHeap = heapUsed > heapLimit;
    const bool overTime =
        timeLimit > 0 && std::chrono::steady_clock::now() - lastUpdate > std::chrono::duration<float>(timeLimit);
    if ((overHeap || overTime) && !stopReported_) {
        stopReported_ = true;
        if (overHeap)
            BV_LOG_ERROR("Script stopped: its heap holds %zu bytes, more than %zu\n", heapUsed, heapLimit);
        else
            BV_LOG_ERROR("Script stopped: it ran longer than %.3f s\n", static_cast<double>(timeLimit));
    }
    return overHeap || overTime;
}

void ExceptionContext::storeIfNoneIsPending(std::exception_ptr exception) {
    if (!pendingException)
        pendingException = std::move(exception);
}

ExceptionContext* ExceptionContext::of(duk_context* context) {
    duk_memory_functions functions{};
    duk_get_memory_functions(context, &functions);
    return static_cast<ExceptionContext*>(functions.udata);
}

void* ExceptionContext::allocate(void* context, std::size_t size) { return reallocate(context, nullptr, size); }

void* ExceptionContext::reallocate(void* context, void* block, std::size_t size) {
    auto* self = static_cast<ExceptionContext*>(context);
    void* header = block ? static_cast<char*>(block) - BLOCK_HEADER : nullptr;
    const std::size_t old = header ? sizeOf(header) : 0;
    if (size == 0) {
        release(context, block);
        return nullptr;
    }
    // A refusal makes Duktape collect garbage and retry, then fail the
    // allocation with a RangeError in the script that asked for it.
    const std::size_t others = self->heapUsed - old;
    if (size > self->hardHeapLimit() || others > self->hardHeapLimit() - size)
        return nullptr;
    void* grown = std::realloc(header, BLOCK_HEADER + size);
    if (!grown)
        return nullptr;
    sizeOf(grown) = size;
    self->heapUsed = others + size;
    self->pollBudgetOnAllocation(size);
    return static_cast<char*>(grown) + BLOCK_HEADER;
}

void ExceptionContext::pollBudgetOnAllocation(std::size_t size) {
    bytesSincePoll_ += size;
    if (++allocationsSincePoll_ < POLL_ALLOCATIONS && bytesSincePoll_ < POLL_BYTES)
        return;
    allocationsSincePoll_ = 0;
    bytesSincePoll_ = 0;
    if (context != nullptr && shouldInterrupt())
        quor_duktape_interrupt_soon(context);
}

void ExceptionContext::release(void* context, void* block) {
    if (!block)
        return;
    void* header = static_cast<char*>(block) - BLOCK_HEADER;
    static_cast<ExceptionContext*>(context)->heapUsed -= sizeOf(header);
    std::free(header);
}

}  // namespace dukglue

extern "C" int timeout_check(void* userData) {
    auto* context = static_cast<dukglue::ExceptionContext*>(userData);
    // A heap being destroyed runs its finalizers whatever the budget: they
    // release what native code holds.
    return context != nullptr && context->context != nullptr && context->shouldInterrupt() ? 1 : 0;
}
