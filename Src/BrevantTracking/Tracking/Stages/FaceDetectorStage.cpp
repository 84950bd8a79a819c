/*
 * Opens tracking sessions for newly found faces and clears them again. The detector stage takes
 * the frame's session list, gathers candidates from a hint attached to the frame or from its
 * detector, drops those that lie on a face already tracked and appends sessions for the others up
 * to a limit. It remembers the session count between frames so that detection runs only when
 * needed. The clearing stage works on the same list, either emptying it or blanking the shape
 * slots it collected in initialize.
 */
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"

#include <algorithm>
#include <cmath>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace BV {

using Detail::makeAttachedProperty;
using Detail::makeProperty;

Property const FaceDetectorStage::DetectorProperty =
    makeProperty<FaceDetectorStage, FaceDetector>("Detector", PropertyFlags::CONTENT_PROPERTY, None{});
// The casts pick the member overloads, as static functions of the same names handle the limit
// attached to a frame.
Property const FaceDetectorStage::MaxSessionCountProperty = Detail::makeAccessorProperty<FaceDetectorStage, int>(
    "MaxSessionCount", PropertyFlags::ORDINARY,
    static_cast<int (FaceDetectorStage::*)() const>(&FaceDetectorStage::getMaxSessionCount),
    static_cast<void (FaceDetectorStage::*)(int const&)>(&FaceDetectorStage::setMaxSessionCount));
Property const FaceDetectorStage::PropagateSessionsProperty =
    makeProperty<FaceDetectorStage, bool>("PropagateSessions", PropertyFlags::ORDINARY, true);
AttachedProperty const FaceDetectorStage::HintProperty =
    makeAttachedProperty<FaceDetectorStage, List<Shape2D>>("Hint", PropertyFlags::ORDINARY, None{});
// The default of -1 means that the frame sets no limit of its own and the stage's applies.
AttachedProperty const FaceDetectorStage::MaxSessionCountAttachedProperty =
    makeAttachedProperty<FaceDetectorStage, int>("MaxSessionCountAttached", PropertyFlags::ORDINARY, -1);
Property const ClearTrackingDataStage::DropTrackingSessionProperty =
    makeProperty<ClearTrackingDataStage, bool>("DropTrackingSession", PropertyFlags::ORDINARY, false);

FaceDetector::FaceDetector() { Detail::ObjectDetails::setClass<FaceDetector>(*this); }
// The base detector finds nothing; subclasses override this.
List<Shape2D> FaceDetector::detect(cv::Mat const&) const { return List<Shape2D>(); }

template <>
struct ObjectFields<FaceDetectorStage> {
    Polymorphic<FaceDetector> detector;
    // Session count at the end of the last pass that had candidates; -1 matches no real count.
    int lastSessionCount = -1;
    int maxSessionCount = 2;
};

namespace {

using DetectorStageFields = Detail::VirtualObjectFields<FaceDetectorStage>;

DetectorStageFields& detectorFields(Object const& object) {
    return Detail::ObjectDetails::fields<DetectorStageFields>(object);
}

}  // namespace

template <>
struct ObjectFields<ClearTrackingDataStage> {
    std::vector<int> dstShapeIds;
};

namespace {

using ClearFields = Detail::VirtualObjectFields<ClearTrackingDataStage>;

// Whether the candidate's frame puts the session's face centre within 0.75 of its own.
bool liesOn(SimilarityTransform2D<float> const& d, Shape2D const& tracked) {
    float sx = tracked.getTransform2D().tx;
    float sy = tracked.getTransform2D().ty;
    // Inverts the candidate's transform to express the tracked centre in its frame. With a = 100,
    // b = 0 and tx = 200, a centre at x = 260 gives u = 0.6 and lies on it, while x = 280 gives
    // 0.8 and does not. The division needs a and b not both 0, which execute ensures before
    // calling.
    float n = d.a * d.a + d.b * d.b;
    float u = (d.a * (sx - d.tx) + d.b * (sy - d.ty)) / n;
    float v = (d.a * (sy - d.ty) - d.b * (sx - d.tx)) / n;
    return -0.75f < u && u < 0.75f && -0.75f < v && v < 0.75f;
}

}  // namespace

FaceDetectorStage::FaceDetectorStage() {
    Detail::ObjectDetails::emplaceFields<DetectorStageFields>(*this);
    Detail::ObjectDetails::setClass<FaceDetectorStage>(*this);
}

bool FaceDetectorStage::initialize(PipelineContext&) {
    // The detector is captured here, so one set afterwards takes effect only when the stage is
    // initialized again.
    detectorFields(*this).detector = Polymorphic<FaceDetector>(getDetector());
    return TrackingSession::getDstShapeId(*this) >= 0;
}

bool FaceDetectorStage::execute(Frame& frame) {
    DetectorStageFields& f = detectorFields(*this);
    // A reference to the session list itself: sessions added below go straight into it.
    std::vector<TrackingSession>& sessions = getPropagateSessions() ? TrackingSession::propagateSessions(frame)
                                                                    : TrackingSession::getOrCreateSessions(frame);
    int limit = getMaxSessionCount(frame);
    if (limit == -1)
        limit = f.maxSessionCount;
    // Checked before any detection, so a full list costs no detector run. It also guarantees room
    // for at least one new session in the loop below.
    if (static_cast<int>(sessions.size()) >= limit)
        return true;
    // A negative source id falls back to image 0.
    int image = std::max(Frame::getSrcImageId(*this), 0);
    int slot = TrackingSession::getDstShapeId(*this);
    if (slot < 0)
        return true;

    List<Shape2D> candidates(None{});
    // An attached hint takes precedence even when it is empty, in which case the detector does not
    // run for this frame. Otherwise detection runs when no face is tracked or the count has
    // changed: after a pass that ended with 2 sessions, losing one makes 1 differ from 2 and
    // starts a search.
    if (hasHint(frame))
        candidates = getHint(frame);
    else if (!f.detector.isNone() && (sessions.empty() || static_cast<int>(sessions.size()) != f.lastSessionCount))
        candidates = f.detector->detect(frame.getImage(image));
    if (candidates.isNone() || candidates.empty())
        return true;

    bool overwrite = TrackingSession::getOverwrite(frame);
    for (int i = 0; i < candidates.size(); ++i) {
        Shape2D candidate = candidates.at(i);
        // A hint needs only its placement: a detector box's shape has no landmarks yet
        // (the initial-shape regressor gives them). One without a usable transform
        // can neither open nor match a face.
        if (candidate.isNone())
            continue;
        SimilarityTransform2D<float> const& d = candidate.getTransform2D();
        float scale = d.a * d.a + d.b * d.b;
        // Writing the test as !(scale > 0) also rejects NaN, which a plain scale <= 0 would let
        // through.
        if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(d.tx) || !std::isfinite(d.ty))
            continue;
        bool matched = false;
        for (TrackingSession& session : sessions) {
            // Only sessions of the same image with a shape in this slot can match, since centres
            // from different images are not comparable.
            if (session.imageId != image || !session.hasShape(slot))
                continue;
            Shape2D tracked = object_cast<Shape2D>(session.getShape(slot));
            if (tracked.isNone() || !liesOn(d, tracked))
                continue;
            if (overwrite) {
                // Overwriting drops all shapes of the session, not only this slot, so nothing
                // derived from the old placement remains. Without overwrite the tracked shape
                // stays and the candidate is discarded.
                session.shapes.clear();
                session.setShape(slot, candidate);
            }
            matched = true;
            break;
        }
        if (matched)
            continue;
        // The new session is visible to the candidates that follow, so a second box on the same
        // face matches it instead of opening another session.
        TrackingSession& added = sessions.emplace_back();
        added.imageId = image;
        added.setShape(slot, candidate);
        if (static_cast<int>(sessions.size()) >= limit)
            break;
    }
    // Not reached when there were no candidates, so a search that found nothing leaves the old
    // count and can be repeated on the next frame.
    f.lastSessionCount = static_cast<int>(sessions.size());
    return true;
}

FaceDetector FaceDetectorStage::getDetector() const { return Detail::readValue<FaceDetector>(*this, DetectorProperty); }
void FaceDetectorStage::setDetector(FaceDetector const& detector) {
    Detail::writeValue(*this, DetectorProperty, detector);
}
bool FaceDetectorStage::getPropagateSessions() const {
    return Detail::readValue<bool>(*this, PropagateSessionsProperty);
}
void FaceDetectorStage::setPropagateSessions(bool propagate) {
    Detail::writeValue(*this, PropagateSessionsProperty, propagate);
}
int FaceDetectorStage::getMaxSessionCount() const { return detectorFields(*this).maxSessionCount; }
void FaceDetectorStage::setMaxSessionCount(int const& count) { detectorFields(*this).maxSessionCount = count; }

int FaceDetectorStage::getMaxSessionCount(Object const& frame) {
    return Detail::readValue<int>(frame, MaxSessionCountAttachedProperty);
}
void FaceDetectorStage::setMaxSessionCount(Object& frame, int count) {
    Detail::writeValue(frame, MaxSessionCountAttachedProperty, count);
}
bool FaceDetectorStage::hasHint(Object const& frame) { return frame.hasAttached(HintProperty); }
List<Shape2D> FaceDetectorStage::getHint(Object const& frame) {
    return Detail::readValue<List<Shape2D>>(frame, HintProperty);
}
void FaceDetectorStage::setHint(Object& frame, List<Shape2D> const& hint) {
    Detail::writeValue(frame, HintProperty, hint);
}

ClearTrackingDataStage::ClearTrackingDataStage() {
    Detail::ObjectDetails::emplaceFields<ClearFields>(*this);
    Detail::ObjectDetails::setClass<ClearTrackingDataStage>(*this);
}

bool ClearTrackingDataStage::initialize(PipelineContext&) {
    std::vector<int> ids = TrackingSession::getDstShapeIds(*this);
    // One unresolved id fails the whole stage, so execute can use the stored ids as indices
    // without a sign check.
    if (std::any_of(ids.begin(), ids.end(), [](int id) { return id < 0; }))
        return false;
    Detail::ObjectDetails::fields<ClearFields>(*this).dstShapeIds = std::move(ids);
    return true;
}

bool ClearTrackingDataStage::execute(Frame& frame) {
    std::vector<TrackingSession>& sessions = TrackingSession::getOrCreateSessions(frame);
    // Dropping removes the sessions themselves and makes the slots irrelevant.
    if (getDropTrackingSession()) {
        sessions.clear();
        return true;
    }
    for (TrackingSession& session : sessions)
        for (int id : Detail::ObjectDetails::fields<ClearFields>(*this).dstShapeIds)
            if (session.hasShape(id))
                session.shapes[static_cast<std::size_t>(id)] = Polymorphic<ShapeBase>();
    return true;
}

bool ClearTrackingDataStage::getDropTrackingSession() const {
    return Detail::readValue<bool>(*this, DropTrackingSessionProperty);
}
void ClearTrackingDataStage::setDropTrackingSession(bool drop) {
    Detail::writeValue(*this, DropTrackingSessionProperty, drop);
}

}  // namespace BV
