/*
 * Stores one model's tracking request as a named group and reads it back. Both directions must use
 * the same names and value types, and each begin needs its end. The start box is written only when
 * set, and its presence in the stream is what tells the reader to fill it.
 */
#include "Src/Tracking/Parameters/ObjectTrackingTrackerParams.h"

#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

#include <glm/vec4.hpp>

namespace BV::Tracking::ObjectTracking {

void ObjectTrackingParameters::TrackerParams::write(Diorel::Serialization::ISerializationContext* context) {
    context->begin("trackerParams");
    context->writeString("modelKey", modelKey);
    context->writeString("modelPath", modelPath);
    context->writeBool("didResetConfig", didResetConfig);
    if (boundingBox) {
        const auto& box = *boundingBox;
        context->writeVec4f("boundingBox", glm::vec4(box[0], box[1], box[2], box[3]));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(objectIdsToStopTracking.size() * 4);
    // Lowest byte first, whatever the host's byte order: id 258 becomes 2, 1, 0, 0, and -1 becomes
    // four bytes of 255.
    for (const std::int32_t id : objectIdsToStopTracking)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(id) >> shift) & 0xffu));
    // Written even without ids, then with length 0, so the reader needs no presence check as it
    // does for the box.
    context->writeBytes("objectIdsToStopTracking", bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    context->end();
}

void ObjectTrackingParameters::TrackerParams::read(Diorel::Serialization::IDeserializationContext* context) {
    context->begin("trackerParams");
    modelKey = context->readString("modelKey");
    modelPath = context->readString("modelPath");
    didResetConfig = context->readBool("didResetConfig");
    if (context->hasValue("boundingBox")) {
        const glm::vec4 box = context->readVec4f("boundingBox");
        boundingBox = std::array<float, 4>{box.x, box.y, box.z, box.w};
    }
    context->readTypedVec("objectIdsToStopTracking", objectIdsToStopTracking);
    context->end();
}

}  // namespace BV::Tracking::ObjectTracking
