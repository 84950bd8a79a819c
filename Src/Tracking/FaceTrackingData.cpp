/*
 * Writes and reads the face results under matching field names in the same order, so a field added
 * to one method needs its twin in the other. The Candide model itself is not written: after a
 * read, isCandideFound can be true while candide still holds whatever it held before.
 */
#include "Src/Tracking/FaceTrackingData.h"

#include "Src/Tracking/internal/RecordSerialization.h"

namespace BV {

using namespace Tracking::Serialization;

void FaceTrackingData::write(RecordWriter* context) {
    context->writeInt32("failedAttemptsToDetectFace", failedAttemptsToDetectFace);
    context->writeBool("faceWasJustInitialised", faceWasJustInitialised);
    writeList(context, "faceLandmarks", faceLandmarks,
              [&](const Landmarks& face) { writeRawArray(context, "landmarks", face.points); });
    context->writeBool("isCandideFound", isCandideFound);
    context->writeRecord("expressions", &expressions);
}

void FaceTrackingData::read(RecordReader* context) {
    failedAttemptsToDetectFace = context->readInt32("failedAttemptsToDetectFace", 0);
    faceWasJustInitialised = context->readBool("faceWasJustInitialised", false);
    // Built aside and moved in whole, so faces from an earlier read are replaced, not added to; if
    // the callback never runs, faceLandmarks ends up empty.
    std::vector<Landmarks> landmarks;
    readList(context, "faceLandmarks", [&](std::int32_t, std::int32_t count) {
        landmarks.reserve(count);
        readRawArray(context, "landmarks", landmarks.emplace_back().points);
    });
    faceLandmarks = std::move(landmarks);
    isCandideFound = context->readBool("isCandideFound", false);
    context->readRecordOrSkip("expressions", &expressions);
}

}  // namespace BV
