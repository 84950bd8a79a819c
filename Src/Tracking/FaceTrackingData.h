#pragma once
// The face results of one frame as the tracking framework carries them: the
// detection bookkeeping, one landmark set per tracked face, the Candide model
// the landmarks were fitted with and the first face's expressions with the
// trigger names raised in the frame. The face tracker fills it; the framework
// copies and serializes it under "FaceTrackingData".

#include "Src/Common/Geometry/Size.h"
#include "Src/FaceModel/Expressions/BVFaceExpressions.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Serialization/RecordIO.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BV {

class Candide;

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
