#pragma once
// The host's values about a lens (its media sent, posted, received, saved): asked for by
// lens id and handed back later through the lens effect's setLensData.

#include <string>

namespace BV {

class LensDataDelegate {
public:
    virtual ~LensDataDelegate() = default;
    virtual void requestLensData(const std::string& lensId) = 0;
};

}  // namespace BV
