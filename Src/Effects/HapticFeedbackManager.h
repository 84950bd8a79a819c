#pragma once
// A lens's way to the host's haptic actuator: asks the host's haptic delegate for one
// effect under the lens's id. Made from the lens id alone, it has no delegate and asks
// nothing.

#include <memory>
#include <string>

#include "Src/Common/HapticFeedbackDelegate.h"

namespace BV {

class HapticFeedbackManager {
public:
    // `lensId` is the effect's and outlives the manager.
    explicit HapticFeedbackManager(const std::string& lensId) : lensId_(lensId) {}
    HapticFeedbackManager(const std::string& lensId, std::shared_ptr<void> owner,
                          std::weak_ptr<HapticFeedbackDelegate> delegate)
        : lensId_(lensId), owner_(std::move(owner)), delegate_(std::move(delegate)) {}

    bool usesHapticFeedbackApi() const { return false; }
    // Nothing without a live delegate.
    void hapticFeedback(HapticFeedbackType type) const {
        if (auto delegate = delegate_.lock())
            delegate->hapticFeedback(lensId_, type);
    }

private:
    const std::string& lensId_;
    std::shared_ptr<void> owner_;
    std::weak_ptr<HapticFeedbackDelegate> delegate_;
};

}  // namespace BV
