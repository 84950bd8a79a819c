#pragma once
// The contract of a per-track filter: configured from its JSON section, fed
// the object each frame (UpdateState) and writing its result back
// (UpdateObject), at one of two stages around the track's post-processing.

#include <cstdint>
#include <memory>
#include <string>

#include "src/OE/ObjectTracker2D/Core/Object.h"

namespace OE {
class JsonFileReader;
}

namespace OE::ObjectTracker2D {

enum class FilteringStage : std::int32_t { Undefined = 0, BeforePostprocessing = 1, AfterPostprocessing = 2 };

namespace FilteringStageStrings {
inline constexpr const char* kBeforePostprocessing = "before_postprocessing";
inline constexpr const char* kAfterPostprocessing = "after_postprocessing";
inline constexpr const char* kFilteringStage = "stage";
// Exact, case-sensitive; anything else is Undefined.
FilteringStage ConvertStringToEnum(const std::string& text);
const char* ToString(FilteringStage stage);
}  // namespace FilteringStageStrings

namespace ComponentTypeStrings {
enum EnumType : std::int32_t {
    Undefined = 0,
    Global = 1,
    BoundingBoxXY = 2,
    BoundingBoxWH = 3,
    Landmark = 4,
    Direction = 5,
};
inline constexpr const char* kGlobal = "global";
inline constexpr const char* kBoundingBoxXY = "bbox_xy";
inline constexpr const char* kBoundingBoxWH = "bbox_wh";
inline constexpr const char* kLandmark = "landmark";
inline constexpr const char* kDirection = "direction";
inline constexpr const char* kType = "component";
// Exact, case-sensitive; anything else is Undefined.
EnumType ComponentTypeStringToEnum(const std::string& text);
const char* ToString(EnumType type);
}  // namespace ComponentTypeStrings

namespace CommonFilteringStrings {
inline constexpr const char* kFilteringType = "type";
}

class IFilter {
public:
    struct StateParams {
        // The track logic's frame counter: filters count time in frames.
        std::uint64_t timestamp = 0;
        std::int32_t rows = 0;
        std::int32_t cols = 0;
    };

    virtual ~IFilter() = default;
    // Replaces the configuration by a new one loaded from `reader`; the new one
    // stays even when Load rejects it.
    virtual bool Initialize(const std::shared_ptr<JsonFileReader>& reader) = 0;
    virtual void UpdateState(const std::shared_ptr<Object>& object, const StateParams& params) = 0;
    virtual void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) = 0;
    // No effect before Initialize.
    virtual void SetFilteringStage(FilteringStage stage) = 0;
    // Undefined before Initialize.
    virtual FilteringStage GetFilteringStage() const = 0;
};

}  // namespace OE::ObjectTracker2D
