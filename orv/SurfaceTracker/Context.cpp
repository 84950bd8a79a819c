#include "orv/SurfaceTracker/Context.h"

#include <type_traits>

namespace orv {

static_assert(std::is_trivially_copyable_v<OrvalisContext>);

std::unique_ptr<OrvalisContext> CreateOrvalisContext() {
    // Value-initialisation zero-fills every field of the plain record.
    auto ctx = std::make_unique<OrvalisContext>();
    ctx->reinitPending = true;
    ctx->capturePending = 1;
    return ctx;
}

}  // namespace orv
