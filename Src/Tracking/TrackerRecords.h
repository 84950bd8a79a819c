#pragma once
// The result records of the trackers that plug into the framework (image,
// scannable code, scene recognition, object detection and tracking, body
// skeletons), as far as the framework copies, serializes and tests them. The
// trackers themselves fill them.

#include "Src/Tracking/Serialization/RecordIO.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/TrackingRecords.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A detected body: joint -> landmark.
#include "src/OE/Skeleton/Skeleton.h"

namespace BV {

class ImageBase;
class TextureBase;

namespace Tracking {
// Images and textures handed to trackers for one frame; dropped after rendering.
struct ImageTrackingData {
    std::shared_ptr<TextureBase> cameraTexture;
    std::shared_ptr<TextureBase> stereoTexture;
    std::shared_ptr<ImageBase> stereoImage;  // a view over the frame's pixels
    std::shared_ptr<TextureBase> depthTexture;
};
}  // namespace Tracking

// A scannable code found in the frame.
struct ScanResult {
    std::vector<glm::vec2> outline;
    bool ready = false;
    std::int32_t rejectionCount = 0;
};

// Marker data plus the code record, which is never null and never shared.
class QuorcodeTrackingData : public NaturalFeatureTrackingData {
public:
    QuorcodeTrackingData() : scan_(std::make_unique<ScanResult>()) {}
    QuorcodeTrackingData(const QuorcodeTrackingData& other)
        : NaturalFeatureTrackingData(other), scan_(std::make_unique<ScanResult>(*other.scan_)) {}
    // The copy is made before the old record is released.
    QuorcodeTrackingData& operator=(const QuorcodeTrackingData& other) {
        if (this == &other)
            return *this;
        auto copy = std::make_unique<ScanResult>(*other.scan_);
        scan_ = std::move(copy);
        NaturalFeatureTrackingData::operator=(other);
        return *this;
    }

    // Back to a default record's values, keeping the code record's storage.
    void reset() {
        NaturalFeatureTrackingData::operator=(NaturalFeatureTrackingData());
        *scan_ = ScanResult();
    }

    ScanResult& scanResult() { return *scan_; }
    const ScanResult& scanResult() const { return *scan_; }

private:
    std::unique_ptr<ScanResult> scan_;
};

namespace Tracking::SceneRecognition {
struct Prediction {
    std::string label;
    float score = 0.0f;
};
struct TrackerData : Tracking::Serialization::Record {
    // Its own optional group "SceneRecognition".
    void read(RecordReader* context) override;
    void write(RecordWriter* context) override;

    std::uint8_t flags = 0;
    std::vector<Prediction> predictions;
};
}  // namespace Tracking::SceneRecognition

namespace Tracking::ObjectDetectorTracker {
// The detector's models: the general one and hands.
enum ModelType : std::int32_t { QuorDnn = 0, Hand = 1 };

struct DetectedObject {
    virtual ~DetectedObject() = default;
    std::string label;
    float score = 0.0f;
    glm::vec4 box{0.0f};  // x, y, width, height, normalised
    std::int32_t id = -1;
};
// What the hand model adds: the hand's key points, directions, size and pose.
struct HandObject : DetectedObject {
    glm::vec2 palm{0.0f};
    glm::vec2 wrist{0.0f};
    glm::vec2 palmDirection{0.0f};
    glm::vec2 normalDirection{0.0f};
    float handSize = 0.0f;
    bool isOpen = false;
    bool isClosed = false;
    bool isPointing = false;
};
struct TrackerData : Tracking::Serialization::Record {
    // The size of the images the detector works on; (1, 1) where no detector runs.
    static Size<int> getProcessingImageSize() { return {1, 1}; }

    // Inside the caller's group.
    void read(RecordReader* context) override;
    void write(RecordWriter* context) override;

    bool isDataAvailable = false;
    std::uint8_t flags = 0;
    std::vector<std::shared_ptr<DetectedObject>> objects;
};
}  // namespace Tracking::ObjectDetectorTracker

namespace Tracking::ObjectTracking {
struct TrackedObject {
    glm::vec4 box{0.0f};
    float score = 0.0f;
};
struct TrackerData : Tracking::Serialization::Record {
    // Its group "ObjectTracking" inside the caller's group.
    void read(RecordReader* context) override;
    void write(RecordWriter* context) override;

    bool isDataAvailable = false;
    std::uint8_t flags = 0;
    // One object tracker's name -> its results.
    std::map<std::string, std::vector<TrackedObject>> trackers;
};
}  // namespace Tracking::ObjectTracking

namespace Tracking::Skeleton3D {
struct Skeleton {
    std::vector<glm::vec3> joints;
};
struct TrackerData : Tracking::Serialization::Record {
    // Inside the caller's group.
    void read(RecordReader* context) override;
    void write(RecordWriter* context) override;

    std::vector<Skeleton> skeletons;
    Skeleton neutralSkeleton;
};
}  // namespace Tracking::Skeleton3D

}  // namespace BV
