#pragma once
// The result records of the trackers that plug into the framework (image,
// scannable code, scene recognition, object detection and tracking, body
// skeletons), as far as the framework copies, serializes and tests them. The
// trackers themselves fill them.

#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Tracking/TrackingRecords.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "quorscan/detect/ScannedData.h"
#include <vector>

// A detected body: joint -> landmark.
#include "src/OE/SceneRecognition/SceneRecognitionSystem.h"
#include "src/OE/Skeleton/Skeleton.h"

namespace BV {

class ImageBase;
class TextureBase;
class TextureWithTransform;

namespace Tracking {
// Images and textures handed to trackers for one frame; dropped after rendering.
struct ImageTrackingData {
    std::shared_ptr<TextureWithTransform> cameraTexture;  // the camera picture, upright
    std::shared_ptr<TextureBase> stereoTexture;
    std::shared_ptr<ImageBase> stereoImage;  // a view over the frame's pixels
    std::shared_ptr<TextureBase> depthTexture;
};
}  // namespace Tracking

// One scan of a scannable code. The scanner's detectors fill its scanner part;
// corners are frame pixels in a detector's result and normalised to the
// displayed picture, clockwise from the leftmost, in a frame's data. A default
// value stands for a scan that found nothing.
struct QuorcodeTrackingDataInternal : quorscan::ScannedData {
    Tracking::Quorcode::QuorcodeType codeType{};  // the accepted kind; meaningful only when found
    std::int32_t scanStatus = 0;                  // 0: a code was accepted, 1: none
    bool isTracked = false;                       // followed now, or handed over within the grace period
};

// Marker data plus the scan record, which is never null and never shared;
// consumers read its fields directly, only the code tracker writes them.
// Only the marker part is serialized.
class QuorcodeTrackingData : public NaturalFeatureTrackingData {
public:
    QuorcodeTrackingData() : internal(std::make_unique<QuorcodeTrackingDataInternal>()) {}
    QuorcodeTrackingData(const QuorcodeTrackingData& other)
        : NaturalFeatureTrackingData(other),
          internal(std::make_unique<QuorcodeTrackingDataInternal>(*other.internal)) {}
    // The copy is made before the old record is released.
    QuorcodeTrackingData& operator=(const QuorcodeTrackingData& other) {
        if (this == &other)
            return *this;
        auto copy = std::make_unique<QuorcodeTrackingDataInternal>(*other.internal);
        internal = std::move(copy);
        NaturalFeatureTrackingData::operator=(other);
        return *this;
    }

    std::unique_ptr<QuorcodeTrackingDataInternal> internal;
};

namespace Tracking::SceneRecognition {
struct TrackerData : Diorel::Serialization::ISerializable {
    // Its own optional group "SceneRecognition".
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    std::vector<OE::SceneRecognition::Label> predictions;
};
}  // namespace Tracking::SceneRecognition

namespace Tracking::ObjectDetectorTracker {
// The detector's models: the retired general one (never run) and hands.
enum ModelType : std::int32_t { Legacy = 0, Hand = 1 };
enum class ObjectType : std::int32_t { OBJECT = 0, HAND = 1 };

struct TrackerData : Diorel::Serialization::ISerializable {
    // One detection: its class label, its box's centre and size (normalised) and track id.
    struct Object : Diorel::Serialization::ISerializable {
        void read(IDeserializationContext* context) override;
        void write(ISerializationContext* context) override;
        virtual ObjectType getType() const { return ObjectType::OBJECT; }

        std::string label;
        glm::vec2 center{0.0f};
        glm::vec2 size{0.0f};
        std::int32_t id = 0;
    };
    // A hand adds its key points, directions, size and pose.
    struct HandObject : Object {
        void read(IDeserializationContext* context) override;
        void write(ISerializationContext* context) override;
        ObjectType getType() const override { return ObjectType::HAND; }

        glm::vec2 palmPoint{0.0f};
        glm::vec2 wristPoint{0.0f};
        glm::vec3 palmDirection{0.0f};
        glm::vec3 normDirection{0.0f};
        float handSize = 0.0f;
        bool isOpen = false;
        bool isClose = false;
        bool isPoint = false;
    };

    static constexpr Size<int> ImageSizeUnsupported{1, 1};
    // Seconds between detector runs.
    static float getDetectorRunPeriod() { return 0.2f; }
    // Width and height the detector sees; ImageSizeUnsupported where no detector runs.
    static Size<int> getProcessingImageSize() { return {360, 640}; }

    // "isDataAvailable" and the list "objects" of ("objectType", "object") in the
    // caller's group; reading makes each object by its type.
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    bool isDataAvailable = false;
    std::vector<std::shared_ptr<Object>> objects;
};

// Makes detected objects by type.
class ObjectFactory {
public:
    static const ObjectFactory& getInstance();
    // Throws BV::Exception for a type other than OBJECT and HAND.
    std::shared_ptr<TrackerData::Object> createObject(ObjectType type) const;
};

namespace Serialization {
const std::map<std::int32_t, std::string_view>& objectTypeEnumToStringMap();
const std::map<std::string_view, std::int32_t>& objectTypeStringToEnumMap();
}  // namespace Serialization
}  // namespace Tracking::ObjectDetectorTracker

namespace Tracking::ObjectTracking {
struct TrackerData : Diorel::Serialization::ISerializable {
    struct Event : Diorel::Serialization::ISerializable {
        void read(IDeserializationContext* context) override;
        void write(ISerializationContext* context) override;

        float confidence = 0.0f;
        bool isActive = false;
        bool justStarted = false;
        bool justFinished = false;
    };
    // The object's mask and where it lies in the frame.
    struct SegmentationTexture : Diorel::Serialization::ISerializable {
        // Only the position is stored, not the pixels.
        void read(IDeserializationContext* context) override;
        void write(ISerializationContext* context) override;

        Diorel::Rect position;
        std::shared_ptr<ImageBase> image;
    };
    // One tracked object; positions normalised to the prepared frame from its top-left.
    struct Object : Diorel::Serialization::ISerializable {
        Object() = default;
        // A copy describes where the object is and what it carries (box, events, named
        // points and directions); the pose estimates of the frame it came from (rotation,
        // scale, depth) and its mask start over at their defaults.
        Object(const Object& other);
        Object& operator=(const Object& other);
        Object(Object&&) = default;
        Object& operator=(Object&&) = default;
        ~Object() override = default;

        // The rotation, scale, depth, root-relative landmarks and mask pixels are not stored.
        void read(IDeserializationContext* context) override;
        void write(ISerializationContext* context) override;

        std::int32_t id = 0;
        std::string label;
        glm::vec2 center{0.5f};
        glm::vec2 size{1.0f};
        glm::vec4 boundingBoxRotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
        float scale = 1.0f;
        float depth = 0.0f;  // distance; 0 when not estimated
        SegmentationTexture segmentation;
        std::unordered_map<std::string, Event> events;
        std::unordered_map<std::string, glm::vec2> landmarks;
        std::unordered_map<std::string, glm::vec3> rootRelative3dLandmarks;
        std::unordered_map<std::string, glm::vec3> directions;
    };
    using Objects = std::vector<std::shared_ptr<Object>>;
    using Trackers = std::unordered_map<ObjectTrackingParameters::TrackerParams, Objects,
                                        ObjectTrackingParameters::TrackerParams::ByModelKey,
                                        ObjectTrackingParameters::TrackerParams::ByModelKey>;

    // The model's objects; a model without an entry gets an empty one.
    Objects& getObjects(const ObjectTrackingParameters::TrackerParams& params);
    // The n-th (from 0) of the model's objects with `label`; empty when there are fewer.
    std::shared_ptr<Object> getFilteredObject(const ObjectTrackingParameters::TrackerParams& params,
                                              const std::string& label, int n);
    // The same without giving a model its entry: the scene's lookup in a frame whose
    // tracking the next frame's correction still reads on the tracking thread.
    std::shared_ptr<Object> findFilteredObject(const ObjectTrackingParameters::TrackerParams& params,
                                               const std::string& label, int n) const;

    // Its group "ObjectTracking" inside the caller's group; reading replaces the lists of
    // the models it holds and keeps the others.
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    bool isDataAvailable = false;
    Trackers trackers;
};
}  // namespace Tracking::ObjectTracking

namespace Tracking::Skeleton3D {
enum class TrackingSupportState : std::int32_t { NotInitialized = 0, Initializing = 1, Unsupported = 2, Supported = 3 };

// One joint of a 3D skeleton: the lens's name, the platform's (not stored), the
// parent's position in the joint list (-1 for a root), poses relative to the
// parent and in skeleton space.
struct Skeleton3DJoint : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    std::string name;
    std::string nativeName;
    std::int32_t parentIndex = 0;
    glm::mat4 localTransform{1.0f};
    glm::mat4 modelTransform{1.0f};
    bool isTracked = false;
};

struct Skeleton3DData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    float estimatedScale = 0.0f;
    std::vector<Skeleton3DJoint> joints;
    std::unordered_map<std::string, std::uint32_t> jointDefinitions;  // name to position in joints
};

struct TrackerData : Diorel::Serialization::ISerializable {
    // Inside the caller's group; the tracking state is not stored.
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    TrackingSupportState trackingState = TrackingSupportState::NotInitialized;
    std::vector<Skeleton3DData> skeletons;
    Skeleton3DData neutralSkeleton;
};
}  // namespace Tracking::Skeleton3D

}  // namespace BV
