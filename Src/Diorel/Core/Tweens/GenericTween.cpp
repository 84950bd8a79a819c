/*
 * Non-template helpers behind setTimeValues, which first drops keys without a finite time, then
 * repairs the rotations left.
 */
#include "Src/Diorel/Core/Tweens/GenericTween.h"

#include "Src/Common/Log.h"

namespace BV::Diorel::Tweens {

bool replaceInvalidQuaternionKeys(std::vector<TimeValue<glm::quat>>& keys) {
    bool replaced = false;
    for (auto& key : keys) {
        const glm::quat& q = key.value;
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) {
            // The constructor takes w first, so this is the identity; the key keeps its time,
            // leaving segments and duration unchanged.
            key.value = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
            replaced = true;
        }
    }
    if (replaced)
        BV_LOG_WARNING("Quaternion key track with nan or inf detected");
    return replaced;
}

// dropKeysWithoutTime skips this call when nothing was dropped.
void warnDroppedKeys(std::size_t dropped) {
    BV_LOG_WARNING("Animation track: %zu key(s) with a time that is not finite left out", dropped);
}

}  // namespace BV::Diorel::Tweens
