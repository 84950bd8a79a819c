#include "Src/Diorel/Infrastructure/ProviderHooks.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Infrastructure {

namespace {
// Constant-initialised, so that installers running before this file's initialisers find it.
ProviderHooks installedHooks{};
bool installed = false;
}  // namespace

void installProviderHooks(const ProviderHooks& hooks) {
    installedHooks = hooks;
    installed = true;
}

const ProviderHooks& providerHooks() {
    if (!installed)
        fail("Provider hooks are not installed");
    return installedHooks;
}

}  // namespace BV::Diorel::Infrastructure
