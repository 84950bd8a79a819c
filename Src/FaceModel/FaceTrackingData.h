#pragma once
// The face results of one frame as the tracking framework carries them: the
// detection bookkeeping, one landmark set and one face data per tracked face,
// the base face mesh and the Candide model the landmarks were fitted with, and
// the expressions with the trigger names raised in the frame. The face tracker
// fills it; the framework copies and serializes it under "FaceTrackingData".

#include "Src/Common/Geometry/Size.h"
#include "Src/FaceModel/Expressions/BVFaceExpressions.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Serialization/RecordIO.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BV {

class Candide;

class FaceTrackingData : public Tracking::Serialization::Record {
public:
    // Reading makes a default Candide model (the core resources' file) when none is
    // held; a faces list whose length differs from the landmarks' is logged and kept.
    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    // A face is present: landmarks or the found flag. The Candide model alone is no
    // face: reading always provides one.
    bool holdsFace() const { return !faceLandmarks.empty() || isCandideFound; }

    std::vector<Rect<float>> detectedFaceRects;  // latest detection run; one per face; not serialized
    std::int32_t failedAttemptsToDetectFace = 0;
    bool faceWasJustInitialised = false;
    std::vector<Landmarks> faceLandmarks;
    std::vector<FaceData> faces;                 // entry i belongs to landmark set i
    std::shared_ptr<BaseFaceMesh> baseFaceMesh;  // not serialized
    bool isCandideFound = false;
    std::shared_ptr<Candide> candide;
    FaceExpressions expressions;
};

}  // namespace BV
