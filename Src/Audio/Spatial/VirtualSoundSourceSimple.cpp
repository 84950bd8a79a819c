/*
 * Derives a distance and an azimuth from a listener-relative position and passes them, like the
 * rotation, only to effects that are switched on.
 */
#include "Src/Audio/Spatial/VirtualSoundSourceSimple.h"

#include <cmath>

namespace BV::Audio {

void VirtualSoundSourceSimple::setPosition(float x, float y, float z) {
    if (distanceOn_)
        distance_.setDistance(std::sqrt(x * x + y * y + z * z));
    // Height plays no part: the azimuth is 0 along +z and π/2 along +x.
    if (panOn_)
        pan_.setAzimuthAngle(std::atan2(x, z));
}

void VirtualSoundSourceSimple::setRotation(float angle) {
    if (directivityOn_)
        directivity_.setAngle(angle);
}

void VirtualSoundSourceSimple::processAudio(float& left, float& right) const {
    if (!active_)
        return;
    if (distanceOn_)
        distance_.process(left, right);
    if (panOn_)
        pan_.process(left, right);
    if (directivityOn_)
        directivity_.process(left, right);
}

}  // namespace BV::Audio
