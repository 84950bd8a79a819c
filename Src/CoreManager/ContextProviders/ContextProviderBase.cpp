/*
 * Turns request names into requirement bits and switches them in one mask, using the name table
 * that the derived provider supplies.
 */
#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"

#include <algorithm>

#include "Src/Common/Log.h"

namespace BV {

const uint32_t* ContextProviderBase::resolve(const std::string& request) const {
    const auto& mappings = getRequestMappings();
    auto found = mappings.find(request);
    if (found == mappings.end()) {
        std::string lower = request;
        // Only the request is folded, not the keys, so a key containing capitals is found only as
        // written.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        found = mappings.find(lower);
    }
    if (found == mappings.end()) {
        BV_LOG_ERROR("Unable to resolve request: %s", request.c_str());
        return nullptr;
    }
    // Points into the provider's table, which must therefore outlive the call.
    return &found->second;
}

void ContextProviderBase::enableRequirement(const std::string& request) {
    if (const uint32_t* bits = resolve(request))
        requirements_ |= *bits;
}

void ContextProviderBase::disableRequirement(const std::string& request) {
    // Enables are not counted, so one disable undoes several.
    if (const uint32_t* bits = resolve(request))
        requirements_ &= ~*bits;
}

}  // namespace BV
