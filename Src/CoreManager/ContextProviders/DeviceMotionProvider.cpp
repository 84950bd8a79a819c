/*
 * Copies each frame's motion reading into the public fields and passes two flags on to the
 * tracking request.
 */
#include "Src/CoreManager/ContextProviders/DeviceMotionProvider.h"

#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {

void DeviceMotionProvider::updateContext(const TrackingData* data) {
    if (!data)
        return;
    const DeviceMotionTrackingData& reading = data->deviceMotionTrackingData;
    // The flag follows each frame while the values wait for a reading, so false can stand beside
    // the last known values.
    dataAvailable = reading.isDataAvailable;
    if (dataAvailable) {
        acceleration = reading.acceleration;
        rotationMatrix = reading.rotationMatrix;
    }
}

void DeviceMotionProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    // The entry's two flags, in order: compass alignment, then the second flag.
    parameters.deviceMotionParameters->compassAligned = compassAligned;
    parameters.deviceMotionParameters->hostFlag = secondTrackingFlag;
}

const std::unordered_map<std::string, uint32_t>& DeviceMotionProvider::getRequestMappings() const {
    // Built once and kept, so pointers that resolve takes into it stay valid.
    static const std::unordered_map<std::string, uint32_t> MAPPINGS{{"deviceMotion", 0x20}};
    return MAPPINGS;
}

}  // namespace BV
