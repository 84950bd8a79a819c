/*
 * Stores and restores one frame's face results as a keyed record. Both directions visit the fields
 * under the same keys in the same order, and the landmark and face lists go through one pair of
 * templates. Reading takes the landmarks before the faces, because their count sets or checks the
 * length of the face list.
 */
#include "Src/FaceModel/FaceTrackingData.h"

#include "Src/Common/Log.h"
#include "Src/FaceModel/Candide/Candide.h"

namespace BV {

using Tracking::Serialization::Key;
using Tracking::Serialization::RecordReader;
using Tracking::Serialization::RecordWriter;

namespace {

template <class T>
void writeElements(RecordWriter* context, const Key& key, std::vector<T>& elements) {
    context->begin(key);
    for (T& element : elements) {
        context->begin();
        element.write(context);
        context->end();
    }
    context->end();
}

// Resizes to the stored count and lets every element read itself in order.
template <class T>
void readElements(RecordReader* context, const Key& key, std::vector<T>& elements) {
    context->begin(key);
    const std::int32_t count = context->getCount();
    // A negative count empties the list and the loop below then does nothing; elements already
    // present are read over in place.
    elements.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        elements[static_cast<std::size_t>(i)].read(context);
        context->end();
    }
    context->end();
}

}  // namespace

void FaceTrackingData::write(RecordWriter* context) {
    context->writeInt32("failedAttemptsToDetectFace", failedAttemptsToDetectFace);
    context->writeBool("faceWasJustInitialised", faceWasJustInitialised);
    writeElements(context, "faceLandmarks", faceLandmarks);
    writeElements(context, "faces", faces);
    context->writeBool("isCandideFound", isCandideFound);
    if (candide)
        context->writeRecord("candide", candide.get());
    context->writeRecord("expressions", &expressions);
}

void FaceTrackingData::read(RecordReader* context) {
    failedAttemptsToDetectFace = context->readInt32("failedAttemptsToDetectFace", 0);
    faceWasJustInitialised = context->readBool("faceWasJustInitialised", false);
    readElements(context, "faceLandmarks", faceLandmarks);
    if (context->hasValue("faces")) {
        readElements(context, "faces", faces);
        if (faces.size() != faceLandmarks.size())
            BV_LOG_ERROR("Assertion failed - %s", "");
    } else {
        // Records without a faces list still get one entry per landmark set, so entry i can be
        // indexed for every face.
        faces.resize(faceLandmarks.size());
    }
    isCandideFound = context->readBool("isCandideFound", false);
    // The model has to exist here because reading fills it through a raw pointer.
    if (!candide)
        candide = std::make_shared<Candide>(true);
    context->readRecordOrSkip("candide", candide.get());
    context->readRecordOrSkip("expressions", &expressions);
}

}  // namespace BV
