#pragma once
// Feature points as one landmark plus a fixed offset each.

#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/FeaturePointEncoding.h"

namespace BV {

class AnchorOffsetPointEncoding;

template <>
struct ObjectFields<AnchorOffsetPointEncoding> {
    std::vector<std::uint16_t> anchorIndices;
    std::vector<Point<float>> pixelOffsets;
};

namespace Detail {
using AnchorOffsetEncodingFields = VirtualObjectFields<AnchorOffsetPointEncoding>;
}  // namespace Detail

class AnchorOffsetPointEncoding : public FeaturePointEncoding {
    BV_OBJECT_HANDLE(AnchorOffsetPointEncoding, FeaturePointEncoding)

public:
    AnchorOffsetPointEncoding();
    int getPointCount() const override;
    bool computeFeaturePoints(std::span<Point<float> const> landmarks, std::span<Point<float>> out) const override;
    // Only another anchor-offset encoding of exactly this class.
    bool append(FeaturePointEncoding const& other) override;
    std::vector<std::uint16_t> const& getAnchorIndices() const;
    std::vector<Point<float>> const& getPixelOffsets() const;

    // int32 count and uint16 anchors, int32 count and float32 (x, y) offsets.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

class AnchorOffsetPointEncoder : public FeaturePointEncoder {
    BV_OBJECT_HANDLE(AnchorOffsetPointEncoder, FeaturePointEncoder)

public:
    AnchorOffsetPointEncoder();
    bool initialize(std::span<Point<float> const> meanShapeLandmarks,
                    ShapeRegressorTrainingContext const* context) override;
    // A pair without anchor is anchored to its nearest mean-shape landmark (the lowest
    // index on ties).
    Object encode(std::span<AnchorOffsetPair const> pairs) const override;

    // The encoding as given, unchecked (old model versions).
    static AnchorOffsetPointEncoding makeEncoding(std::vector<std::uint16_t>&& anchors,
                                                  std::vector<Point<float>>&& offsets);
};

}  // namespace BV
