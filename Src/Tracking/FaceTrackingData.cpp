#include "Src/Tracking/FaceTrackingData.h"

#include "Src/Tracking/internal/RecordSerialization.h"

#include <cstring>

namespace BV {

namespace {
// One stored expression: type, frames in state, active byte, three padding bytes, intensity.
constexpr std::size_t EXPRESSION_RECORD_BYTES = 16;
}  // namespace

using namespace Tracking::Serialization;

FaceExpressions::FaceExpressions() : expressions(EXPRESSION_TYPE_COUNT) {
    for (std::int32_t i = 0; i < EXPRESSION_TYPE_COUNT; ++i)
        expressions[i].type = i;
}

void FaceExpressions::write(RecordWriter* context) {
    std::vector<std::uint8_t> bytes(expressions.size() * EXPRESSION_RECORD_BYTES, 0);
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        std::uint8_t* record = bytes.data() + i * EXPRESSION_RECORD_BYTES;
        std::memcpy(record, &expressions[i].type, 4);
        std::memcpy(record + 4, &expressions[i].framesInState, 4);
        record[8] = expressions[i].isActive ? 1 : 0;
        std::memcpy(record + 12, &expressions[i].intensity, 4);
    }
    context->writeBytes("expressions", bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    context->writeStringVec("triggers", triggers);
}

void FaceExpressions::read(RecordReader* context) {
    if (auto bytes = context->readBytes("expressions")) {
        const std::size_t count = bytes->length / EXPRESSION_RECORD_BYTES;
        std::vector<Expression> read(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* record = bytes->data + i * EXPRESSION_RECORD_BYTES;
            std::memcpy(&read[i].type, record, 4);
            std::memcpy(&read[i].framesInState, record + 4, 4);
            read[i].isActive = record[8] != 0;
            std::memcpy(&read[i].intensity, record + 12, 4);
        }
        expressions = std::move(read);
    }
    if (context->hasValue("triggers"))
        triggers = context->readStringVec("triggers");
}

void FaceTrackingData::write(RecordWriter* context) {
    context->writeInt32("failedAttemptsToDetectFace", failedAttemptsToDetectFace);
    context->writeBool("faceWasJustInitialised", faceWasJustInitialised);
    writeList(context, "faceLandmarks", faceLandmarks,
              [&](const Landmarks& face) { writeRawArray(context, "landmarks", face.landmarks); });
    context->writeBool("isCandideFound", isCandideFound);
    context->writeRecord("expressions", &expressions);
}

void FaceTrackingData::read(RecordReader* context) {
    failedAttemptsToDetectFace = context->readInt32("failedAttemptsToDetectFace", 0);
    faceWasJustInitialised = context->readBool("faceWasJustInitialised", false);
    std::vector<Landmarks> landmarks;
    readList(context, "faceLandmarks", [&](std::int32_t, std::int32_t count) {
        landmarks.reserve(count);
        readRawArray(context, "landmarks", landmarks.emplace_back().landmarks);
    });
    faceLandmarks = std::move(landmarks);
    isCandideFound = context->readBool("isCandideFound", false);
    context->readRecordOrSkip("expressions", &expressions);
}

}  // namespace BV
