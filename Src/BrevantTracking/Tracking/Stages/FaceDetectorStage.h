#pragma once
// Opens tracking sessions from the frame's hint shapes (or a detector of its own) up to
// the session limit; a shape that falls on a tracked face is consumed, or replaces that
// face's shapes when the frame asks to overwrite. ClearTrackingDataStage empties slots
// or drops every session.

#include <opencv2/core/mat.hpp>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"

namespace BV {

class FaceDetector : public Object {
    BV_OBJECT_HANDLE(FaceDetector, Object)

public:
    FaceDetector();
    // One 2D shape per face, its transform placing the face in the image.
    virtual List<Shape2D> detect(cv::Mat const& image) const;
};

class FaceDetectorStage : public PipelineStage {
    BV_OBJECT_HANDLE(FaceDetectorStage, PipelineStage)

public:
    FaceDetectorStage();
    // False for a negative "DstShapeId".
    bool initialize(PipelineContext& context) override;
    bool execute(Frame& frame) override;

    FaceDetector getDetector() const;
    void setDetector(FaceDetector const& detector);
    bool getPropagateSessions() const;
    void setPropagateSessions(bool propagate);
    int getMaxSessionCount() const;
    void setMaxSessionCount(int const& count);

    static int getMaxSessionCount(Object const& frame);
    static void setMaxSessionCount(Object& frame, int count);
    static bool hasHint(Object const& frame);
    static List<Shape2D> getHint(Object const& frame);
    static void setHint(Object& frame, List<Shape2D> const& hint);

    static Property const DetectorProperty;
    static Property const MaxSessionCountProperty;
    static Property const PropagateSessionsProperty;
    static AttachedProperty const HintProperty;
    static AttachedProperty const MaxSessionCountAttachedProperty;
};

class ClearTrackingDataStage : public PipelineStage {
    BV_OBJECT_HANDLE(ClearTrackingDataStage, PipelineStage)

public:
    ClearTrackingDataStage();
    // False for a negative destination id.
    bool initialize(PipelineContext& context) override;
    bool execute(Frame& frame) override;
    bool getDropTrackingSession() const;
    void setDropTrackingSession(bool drop);
    static Property const DropTrackingSessionProperty;
};

}  // namespace BV
