#include "platform/coreml/CoreMLSupport.h"

#include <atomic>

namespace quor::coreml {

namespace {
std::atomic<int> g_specificationVersion{0};
}

bool IsAvailable() { return g_specificationVersion.load() > 0; }

std::optional<std::string> Version() {
    if (!IsAvailable())
        return std::nullopt;
    const SystemVersion v = GetSystemVersion();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

int SpecificationVersion() { return g_specificationVersion.load(); }

SystemVersion GetSystemVersion() {
    // The first release that runs each specification version.
    switch (g_specificationVersion.load()) {
        case 1: return {10, 13, 0};
        case 2: return {10, 13, 2};
        case 3: return {10, 14, 0};
        case 4: return {10, 15, 0};
        default: return {};
    }
}

void SetAvailableForTesting(int specificationVersion) {
    // Clamps into 0 to 4, so -3 stores 0 and 9 stores 4, and the switch above has an answer for
    // every value stored.
    g_specificationVersion.store(specificationVersion < 0 ? 0 : specificationVersion > 4 ? 4 : specificationVersion);
}

}  // namespace quor::coreml
