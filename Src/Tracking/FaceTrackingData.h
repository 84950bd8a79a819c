#pragma once
// The face results of one frame as the tracking framework carries them: the
// detection bookkeeping, one landmark set per tracked face, the Candide model
// the landmarks were fitted with and the first face's expressions with the
// trigger names raised in the frame. The face tracker fills it; the framework
// copies and serializes it under "FaceTrackingData".

#include "Src/Common/Geometry/Size.h"
#include "Src/FaceModel/Landmarks.h"
#include "Src/Tracking/Serialization/RecordIO.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BV {

class Candide;

// One expression type's state: a level and how many analysed frames it has held.
struct Expression {
    std::int32_t type = 17;  // no type
    std::int32_t framesInState = 1;
    bool isActive = false;
    float intensity = 0.0f;
    friend bool operator==(const Expression&, const Expression&) = default;
};

class FaceExpressions : public Tracking::Serialization::Record {
public:
    static constexpr std::int32_t EXPRESSION_TYPE_COUNT = 17;

    FaceExpressions();
    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    std::vector<Expression> expressions;  // indexed by expression type
    // Trigger names of the last analysed frame, e.g. "mouthWasJustOpened".
    std::vector<std::string> triggers;
};

class FaceTrackingData : public Tracking::Serialization::Record {
public:
    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    // A face is present: landmarks, a fitted Candide model or the found flag.
    bool holdsFace() const { return !faceLandmarks.empty() || isCandideFound || candide != nullptr; }

    std::vector<Rect<float>> detectedFaceRects;  // latest detection run; one per face; not serialized
    std::int32_t failedAttemptsToDetectFace = 0;
    bool faceWasJustInitialised = false;
    std::vector<Rect<float>> landmarkBoundingBoxes;  // one per tracked face; not serialized
    std::vector<Landmarks> faceLandmarks;
    bool isCandideFound = false;
    std::shared_ptr<Candide> candide;
    FaceExpressions expressions;  // the first face's
};

}  // namespace BV
