#pragma once
// Feature points as fixed affine combinations of the three corners of a landmark
// triangle; the encoder finds each point's triangle in a triangulation of the mean
// shape read from a text file of index triples.

#include <array>
#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/FeaturePointEncoding.h"

namespace BV {

struct BarycentricEntry {
    std::array<std::int32_t, 3> landmarkIndices{};
    std::array<float, 2> weights{};  // of corners 0 and 1; corner 2 gets the rest
};

class BarycentricPointEncoding : public FeaturePointEncoding {
    BV_OBJECT_HANDLE(BarycentricPointEncoding, FeaturePointEncoding)

public:
    BarycentricPointEncoding();
    int getPointCount() const override;
    bool computeFeaturePoints(std::span<Point<float> const> landmarks, std::span<Point<float>> out) const override;
    // Another barycentric encoding or one derived from it.
    bool append(FeaturePointEncoding const& other) override;

    // int32 1, varint count, per entry three varint indices and two half floats. A
    // first word other than 1 is the count of 20-byte raw entries (the older layout).
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

class BarycentricPointEncoder : public FeaturePointEncoder {
    BV_OBJECT_HANDLE(BarycentricPointEncoder, FeaturePointEncoder)

public:
    BarycentricPointEncoder();
    String getTriangulationPath() const;
    void setTriangulationPath(String const& path);
    // Reads the triangles of the file "TriangulationPath" names
    // over the mean shape; false after a report when none is usable.
    bool initialize(std::span<Point<float> const> meanShapeLandmarks,
                    ShapeRegressorTrainingContext const* context) override;
    // None (after a report) for a point whose triangle is degenerate.
    Object encode(std::span<AnchorOffsetPair const> pairs) const override;

    static Property const TriangulationPathProperty;
};

}  // namespace BV
