/*
 * Turns float sizes into whole pixels and checks sizes against the texture limit of the current
 * resolver, throwing when a side is out of range.
 */
#include "Src/Diorel/Rendering/internal/RenderTargetSize.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"

namespace BV::Diorel::Rendering {

namespace {
// Going through int64 lets negatives wrap: 1919.9 gives 1919, -1.5 gives 4294967295. NaN gives 0.
unsigned truncatedComponent(float value) {
    if (std::isnan(value))
        return 0;
    if (value >= 4294967296.0f || value <= -2147483648.0f)
        return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(static_cast<std::int64_t>(value));
}

// Falls back to 8192 while no resolver is available.
unsigned maxTextureSize() {
    auto* resources = Infrastructure::SharedResources::currentOrNull();
    if (resources && resources->getResolver())
        return static_cast<unsigned>(resources->getResolver()->getCaps().maxTextureSize);
    return 8192;
}
}  // namespace

Size<unsigned> truncatedRenderTargetSize(const glm::vec2& size) {
    return {truncatedComponent(size.x), truncatedComponent(size.y)};
}

// allowEmpty lets 0 pass on either side; the upper limit holds regardless, and width is reported
// first.
void checkRenderTargetSize(const Size<unsigned>& size, bool allowEmpty) {
    const unsigned max = maxTextureSize();
    if ((!allowEmpty && size.width == 0) || size.width > max)
        throw Exception("Wrong camera texture width.");
    if ((!allowEmpty && size.height == 0) || size.height > max)
        throw Exception("Wrong camera texture height.");
}

}  // namespace BV::Diorel::Rendering
