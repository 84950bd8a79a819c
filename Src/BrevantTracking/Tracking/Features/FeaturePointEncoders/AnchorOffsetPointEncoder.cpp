#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"

#include <algorithm>
#include <limits>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE \
    "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder"  // the name its reports are
                                                                                           // known by

namespace BV {

namespace {
Detail::AnchorOffsetEncodingFields& encodingOf(Object const& object) {
    return Detail::ObjectDetails::fields<Detail::AnchorOffsetEncodingFields>(object);
}
}  // namespace

template <>
struct ObjectFields<AnchorOffsetPointEncoder> {
    std::vector<Point<float>> meanShapeLandmarks;
};

namespace {

using AnchorOffsetEncoderFields = Detail::VirtualObjectFields<AnchorOffsetPointEncoder>;
AnchorOffsetEncoderFields& encoderOf(Object const& object) {
    return Detail::ObjectDetails::fields<AnchorOffsetEncoderFields>(object);
}
}  // namespace

AnchorOffsetPointEncoding::AnchorOffsetPointEncoding() {
    Detail::ObjectDetails::emplaceFields<Detail::AnchorOffsetEncodingFields>(*this);
    Detail::ObjectDetails::setClass<AnchorOffsetPointEncoding>(*this);
}

int AnchorOffsetPointEncoding::getPointCount() const {
    return static_cast<int>(encodingOf(*this).anchorIndices.size());
}

bool AnchorOffsetPointEncoding::computeFeaturePoints(std::span<Point<float> const> landmarks,
                                                     std::span<Point<float>> out) const {
    auto const& f = encodingOf(*this);
    // The factory and the reader take the vectors as given: nothing is read outside them.
    bool anchored =
        std::ranges::all_of(f.anchorIndices, [&](std::uint16_t anchor) { return anchor < landmarks.size(); });
    if (!anchored || f.pixelOffsets.size() < f.anchorIndices.size() || out.size() < f.anchorIndices.size())
        return false;
    for (std::size_t i = 0; i < f.anchorIndices.size(); ++i) {
        Point<float> anchor = landmarks[f.anchorIndices[i]];
        out[i] = {anchor.x + f.pixelOffsets[i].x, anchor.y + f.pixelOffsets[i].y};
    }
    return true;
}

bool AnchorOffsetPointEncoding::append(FeaturePointEncoding const& other) {
    if (other.isNone() || other.classInfo() != typeid(AnchorOffsetPointEncoding))
        return false;
    auto& f = encodingOf(*this);
    auto const& o = encodingOf(other);
    // Copies first: the other encoding may be this one.
    auto anchors = o.anchorIndices;
    auto offsets = o.pixelOffsets;
    f.anchorIndices.insert(f.anchorIndices.end(), anchors.begin(), anchors.end());
    f.pixelOffsets.insert(f.pixelOffsets.end(), offsets.begin(), offsets.end());
    return true;
}

std::vector<std::uint16_t> const& AnchorOffsetPointEncoding::getAnchorIndices() const {
    return encodingOf(*this).anchorIndices;
}
std::vector<Point<float>> const& AnchorOffsetPointEncoding::getPixelOffsets() const {
    return encodingOf(*this).pixelOffsets;
}

void AnchorOffsetPointEncoding::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    auto const& f = encodingOf(*this);
    auto anchors = static_cast<std::int32_t>(f.anchorIndices.size());
    stream.writeBuffer(&anchors, 4, 1);
    stream.writeBuffer(f.anchorIndices.data(), 2, f.anchorIndices.size());
    auto offsets = static_cast<std::int32_t>(f.pixelOffsets.size());
    stream.writeBuffer(&offsets, 4, 1);
    for (Point<float> const& p : f.pixelOffsets)
        stream.writeBuffer(&p, 4, 2);
}

bool AnchorOffsetPointEncoding::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    auto& f = encodingOf(*this);
    std::int32_t count = 0;
    if (stream.readBuffer(&count, 4, 1) != 1 || count < 0)
        return false;
    f.anchorIndices.clear();
    if (!Math::PayloadReading::readBlock(stream, f.anchorIndices, static_cast<std::uint64_t>(count)))
        return false;
    if (stream.readBuffer(&count, 4, 1) != 1 || count < 0)
        return false;
    std::vector<float> coordinates;
    if (!Math::PayloadReading::readBlock(stream, coordinates, 2 * static_cast<std::uint64_t>(count)))
        return false;
    f.pixelOffsets.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < f.pixelOffsets.size(); ++i)
        f.pixelOffsets[i] = {coordinates[2 * i], coordinates[2 * i + 1]};
    return true;
}

AnchorOffsetPointEncoder::AnchorOffsetPointEncoder() {
    Detail::ObjectDetails::emplaceFields<AnchorOffsetEncoderFields>(*this);
    Detail::ObjectDetails::setClass<AnchorOffsetPointEncoder>(*this);
}

bool AnchorOffsetPointEncoder::initialize(std::span<Point<float> const> meanShapeLandmarks,
                                          ShapeRegressorTrainingContext const*) {
    if (!BV_CHECK(meanShapeLandmarks.size() > 0, Diagnostics::Levels::REPORT))
        return false;
    encoderOf(*this).meanShapeLandmarks.assign(meanShapeLandmarks.begin(), meanShapeLandmarks.end());
    return true;
}

Object AnchorOffsetPointEncoder::encode(std::span<AnchorOffsetPair const> pairs) const {
    auto const& mean = encoderOf(*this).meanShapeLandmarks;
    std::vector<std::uint16_t> anchors;
    std::vector<Point<float>> offsets;
    for (AnchorOffsetPair const& pair : pairs) {
        if (pair.anchorIndex != -1) {
            if (!BV_CHECK_MSG(0 <= pair.anchorIndex && pair.anchorIndex <= 0xFFFF, Diagnostics::Levels::REPORT,
                              "anchor %d", pair.anchorIndex))
                return Object(None{});
            anchors.push_back(static_cast<std::uint16_t>(pair.anchorIndex));
            offsets.push_back(pair.offset);
            continue;
        }
        Point<float> p = pair.offset;
        float bestNorm = std::numeric_limits<float>::max();
        std::size_t best = 0;
        for (std::size_t j = 0; j < mean.size() && j <= 0xFFFF; ++j) {
            float dx = p.x - mean[j].x;
            float dy = p.y - mean[j].y;
            float norm = dx * dx + dy * dy;
            if (norm < bestNorm) {
                bestNorm = norm;
                best = j;
            }
        }
        if (!BV_CHECK(bestNorm != std::numeric_limits<float>::max(), Diagnostics::Levels::REPORT))
            return Object(None{});
        anchors.push_back(static_cast<std::uint16_t>(best));
        offsets.push_back({p.x - mean[best].x, p.y - mean[best].y});
    }
    return makeEncoding(std::move(anchors), std::move(offsets));
}

AnchorOffsetPointEncoding AnchorOffsetPointEncoder::makeEncoding(std::vector<std::uint16_t>&& anchors,
                                                                 std::vector<Point<float>>&& offsets) {
    AnchorOffsetPointEncoding encoding;
    encodingOf(encoding).anchorIndices = std::move(anchors);
    encodingOf(encoding).pixelOffsets = std::move(offsets);
    return encoding;
}

}  // namespace BV
