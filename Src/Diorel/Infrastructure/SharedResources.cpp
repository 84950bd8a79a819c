#include "Src/Diorel/Infrastructure/SharedResources.h"

#include <atomic>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/DiorelContext.h"

namespace BV::Diorel::Infrastructure {

namespace {
std::atomic<SharedResources*> currentResources{nullptr};
}

SharedResources* SharedResources::currentOrNull() { return currentResources.load(); }

SharedResources& SharedResources::current() {
    SharedResources* resources = currentResources.load();
    // Outside a lens session: the OpenGL resources of the scene framework's context.
    if (!resources)
        if (DiorelContext* context = DiorelContext::current())
            resources = &context->getGLSharedResources();
    if (!resources)
        fail("sharedResources cannot be nullptr here");
    return *resources;
}

SharedResources::Session::Session(SharedResources& resources) {
    SharedResources* expected = nullptr;
    if (!currentResources.compare_exchange_strong(expected, &resources))
        fail("Current Resolver is already set.");
}

SharedResources::Session::~Session() { currentResources.store(nullptr); }

}  // namespace BV::Diorel::Infrastructure
