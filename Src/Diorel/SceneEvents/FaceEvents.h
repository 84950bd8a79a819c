#pragma once
// Events that follow one tracked face, chosen by its position in the frame's list of
// faces: found and lost, the start and end of facial gestures, and emotion changes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/FaceModel/Expressions/BVFaceExpressions.h"

namespace BV::Diorel::Primitives {
class BinAsset;
class FacialExpressionModel;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Events {

// The face tracker's expression types and emotions, as its analysis reports them.
using ExpressionType = BV::ExpressionType;
using EmotionType = BV::EmotionType;

class FaceTrackingEvent : public SceneEvent {
public:
    static constexpr int32_t MAX_FACE_INDEX = 127;

    FaceTrackingEvent(Scene* scene, const BV::uid& id, int32_t priority)
        : SceneEvent(scene, id, SpecialTypeMask::UPDATE, priority) {}
    bool isOfType(std::string_view name) const override {
        return name == "FaceTrackingEvent" || SceneEvent::isOfType(name);
    }
    int32_t getFaceIndex() const { return faceIndex_; }
    // 0 to 127; BV::Exception "Face index is out of range" otherwise.
    void setFaceIndex(int32_t index);
    uint32_t doGetTrackingRequirement() const override { return 1; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

protected:
    // The frame's tracking results, null before the first frame with tracking data.
    const Infrastructure::ITrackingFrame* frame() const;
    // Whether the followed face is in the frame's list of faces.
    bool isPresent(const Infrastructure::ITrackingFrame& frame) const;
    // Whether the frame's analysis turned that expression of the followed face to `active`.
    bool changedTo(const Infrastructure::ITrackingFrame& frame, ExpressionType type, bool active) const;
    void copySettingsTo(FaceTrackingEvent& copy) const;

private:
    int32_t faceIndex_ = 0;
};

// Found fires when its face becomes present, lost when a face it saw present goes.
class FacePresenceEvent : public FaceTrackingEvent {
public:
    FacePresenceEvent(Scene* scene, const BV::uid& id, bool reportsFound)
        : FaceTrackingEvent(scene, id, 10), reportsFound_(reportsFound) {}
    void turnOn() override { faceState_ = 0; }
    void onOwnerEnabled() override {
        if (reportsFound_)
            faceState_ = 0;
    }

protected:
    void doUpdate() override;

private:
    // 0 nothing seen yet, 1 absent, 2 present.
    int32_t faceState_ = 0;
    bool reportsFound_;
};

#define QUOR_FACE_EVENT_KIND(Class)                                          \
    static constexpr std::string_view typeNameString = "SceneEvent." #Class; \
    std::string_view getTypeName() const override { return typeNameString; } \
    bool isOfType(std::string_view name) const override {                    \
        return name == typeNameString || FaceTrackingEvent::isOfType(name);  \
    }                                                                        \
    SceneEvent* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;

class FaceFoundEvent final : public FacePresenceEvent {
public:
    QUOR_FACE_EVENT_KIND(FaceFoundEvent)
    static int32_t getVisibility() { return 100; }
    FaceFoundEvent(Scene* scene, const BV::uid& id) : FacePresenceEvent(scene, id, true) {}
};

class FaceLostEvent final : public FacePresenceEvent {
public:
    QUOR_FACE_EVENT_KIND(FaceLostEvent)
    static int32_t getVisibility() { return 100; }
    FaceLostEvent(Scene* scene, const BV::uid& id) : FacePresenceEvent(scene, id, false) {}
};

// Fires in the frame whose analysis turned its expression entry to the given flag.
class FaceGestureEvent : public FaceTrackingEvent {
public:
    FaceGestureEvent(Scene* scene, const BV::uid& id, ExpressionType expression, bool active)
        : FaceTrackingEvent(scene, id, 0), expression_(expression), active_(active) {}

protected:
    void doUpdate() override;

private:
    ExpressionType expression_;
    bool active_;
};

#define QUOR_GESTURE_EVENT(Class, Level, Expression, Active)                                                        \
    class Class final : public FaceGestureEvent {                                                                   \
    public:                                                                                                         \
        QUOR_FACE_EVENT_KIND(Class)                                                                                 \
        static int32_t getVisibility() { return Level; }                                                            \
        Class(Scene* scene, const BV::uid& id) : FaceGestureEvent(scene, id, ExpressionType::Expression, Active) {} \
    };

QUOR_GESTURE_EVENT(MouthOpenedEvent, 100, MouthOpen, true)
QUOR_GESTURE_EVENT(MouthClosedEvent, 100, MouthOpen, false)
QUOR_GESTURE_EVENT(BrowsRaisedEvent, 100, BrowsRaise, true)
QUOR_GESTURE_EVENT(BrowsLoweredEvent, 100, BrowsFrown, true)
QUOR_GESTURE_EVENT(SmileStartedEvent, 100, Smile, true)
QUOR_GESTURE_EVENT(SmileFinishedEvent, 100, Smile, false)
QUOR_GESTURE_EVENT(KissStartedEvent, 100, Kiss, true)
QUOR_GESTURE_EVENT(KissFinishedEvent, 100, Kiss, false)

// Either brow entry turned inactive this frame (fires once when both did).
class BrowsReturnedToNormalEvent final : public FaceTrackingEvent {
public:
    QUOR_FACE_EVENT_KIND(BrowsReturnedToNormalEvent)
    static int32_t getVisibility() { return 100; }
    BrowsReturnedToNormalEvent(Scene* scene, const BV::uid& id) : FaceTrackingEvent(scene, id, 0) {}

protected:
    void doUpdate() override;
};

class EmotionChangedEvent final : public FaceTrackingEvent {
public:
    QUOR_FACE_EVENT_KIND(EmotionChangedEvent)
    static int32_t getVisibility() { return 25; }
    EmotionChangedEvent(Scene* scene, const BV::uid& id) : FaceTrackingEvent(scene, id, 0) {}

    EmotionType getTargetEmotionType() const { return targetEmotionType_; }
    // 0 to 3; BV::Exception "N\A" otherwise.
    void setTargetEmotionType(EmotionType type);
    EmotionType getEmotionType() const { return emotionType_; }
    // The classifier model's file path, as the model asset gives it (empty: none).
    const std::string& getModelPath() const { return modelPath_; }
    void setModelPath(std::string path) { modelPath_ = std::move(path); }
    const std::shared_ptr<Primitives::FacialExpressionModel>& getModel() const { return model_; }
    // Keeps the model and takes its file's path. Null throws BV::Exception "N\A" and changes
    // nothing; a model without a loaded file is kept, throws "N\A" and leaves the path.
    void setModel(std::shared_ptr<Primitives::FacialExpressionModel> model);
    // A new classifier model over the asset's file provider, then setModel. Null fails
    // with "asset cannot be null".
    void setModelBinAsset(const std::shared_ptr<Primitives::BinAsset>& asset);
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

protected:
    void doUpdate() override;

private:
    // FaceExpressions::emotionChangedTo, asked of the followed face's entry in the frame.
    bool changedTo(const Infrastructure::ITrackingFrame& frame, EmotionType emotion) const;
    EmotionType targetEmotionType_ = EmotionType::Any;
    std::shared_ptr<Primitives::FacialExpressionModel> model_;
    std::string modelPath_;
    EmotionType emotionType_ = EmotionType::Any;
};

void bindFaceEvents(Scripting::Binder& binder);

}  // namespace BV::Diorel::Events
