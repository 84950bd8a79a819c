#pragma once
// What the scene asks of its 2D object-tracking models, and how the metadata
// recorder stores one model's request inside a tracking-data record.

#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/Serialization/ISerializable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace BV::Tracking::ObjectTracking {

// The scene's 2D object-tracking requests, one per model, by model key.
class ObjectTrackingParameters {
public:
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
            std::size_t operator()(const TrackerParams& params) const {
                return std::hash<std::string>()(params.modelKey);
            }
            bool operator()(const TrackerParams& a, const TrackerParams& b) const { return a.modelKey == b.modelKey; }
        };
    };

    using Models = std::unordered_map<std::string, TrackerParams>;
    using iterator = Models::iterator;
    using const_iterator = Models::const_iterator;

    BV_RECYCLED_STORAGE(ObjectTrackingParameters)

    iterator begin() { return models_.begin(); }
    iterator end() { return models_.end(); }
    const_iterator begin() const { return models_.begin(); }
    const_iterator end() const { return models_.end(); }
    bool empty() const { return models_.empty(); }
    std::size_t size() const { return models_.size(); }
    std::size_t count(const std::string& modelKey) const { return models_.count(modelKey); }
    TrackerParams& at(const std::string& modelKey) { return models_.at(modelKey); }
    const TrackerParams& at(const std::string& modelKey) const { return models_.at(modelKey); }
    TrackerParams& operator[](const std::string& modelKey) { return models_[modelKey]; }
    std::pair<iterator, bool> try_emplace(const std::string& modelKey, const TrackerParams& params) {
        return models_.try_emplace(modelKey, params);
    }
    void clear() { models_.clear(); }

private:
    Models models_;
};

}  // namespace BV::Tracking::ObjectTracking
