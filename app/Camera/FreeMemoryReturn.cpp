#include "app/Camera/internal/FreeMemoryReturn.h"

#include <malloc.h>

#include <atomic>

#include "platform/dispatch/Dispatch.h"

namespace VCam {

namespace {
std::atomic<bool> queued{false};
}  // namespace

void returnFreeMemorySoon() {
    if (queued.exchange(true))
        return;
    Platform::Dispatch::globalQueue(Platform::Dispatch::GlobalPriority::Background)->async([] {
        queued = false;
        malloc_trim(0);
    });
}

}  // namespace VCam
