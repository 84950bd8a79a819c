#pragma once
// What the scene asks of one 2D object-tracking model, and how the metadata
// recorder stores it inside a tracking-data record.

#include "Src/Common/Serialization/ISerializable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace BV::Tracking::ObjectTracking {

// Records are the same record when their `modelKey`s are equal (ByModelKey); they are
// copied whole.
struct TrackerParams : Diorel::Serialization::ISerializable {
    // The group "trackerParams": the model key and path, the reset flag, the start box
    // when set and the ids to stop tracking (little-endian int32 bytes). Reading keeps
    // the box when the stream has none, and the fields that are not stored.
    void read(Diorel::Serialization::IDeserializationContext* context) override;
    void write(Diorel::Serialization::ISerializationContext* context) override;

    bool didResetConfig = false;  // build the model's system again
    std::string modelKey;
    std::string modelPath;  // the model folder; with the frame size it selects the system
    // The most objects the system may track: the count the scene's object-tracking users
    // ask for (their index + 1), the largest request winning. Not stored.
    std::optional<std::int32_t> requestedObjectCount;
    std::optional<std::array<float, 4>> boundingBox;  // x, y, width, height (normalised): start tracking there
    std::vector<std::int32_t> objectIdsToStopTracking;
    bool depthEstimationEnabled = false;  // estimate each object's distance; not stored

    struct ByModelKey {
        std::size_t operator()(const TrackerParams& params) const { return std::hash<std::string>()(params.modelKey); }
        bool operator()(const TrackerParams& a, const TrackerParams& b) const { return a.modelKey == b.modelKey; }
    };
};

}  // namespace BV::Tracking::ObjectTracking
