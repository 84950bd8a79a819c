#pragma once
// One fitted parameter block of the Candide model: its pose and the shape and action
// unit values, as a face's landmark set carries it.

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Tracking/Serialization/RecordIO.h"

#include <vector>

namespace BV {

namespace NonrigidModelConstants {
// A complete action-unit vector; older writers stored one value fewer.
constexpr std::size_t ACTION_UNIT_COUNT = 14;
// Where the value missing from older vectors belongs.
constexpr std::size_t MISSING_ACTION_UNIT = 11;
}  // namespace NonrigidModelConstants

class NonrigidModelData : public Tracking::Serialization::Record {
public:
    // "transform" as a transform record (or the legacy "origin", "rotation", "scale"),
    // then "shapeUnits" and "actionUnits" as blocks of 32-bit floats. A missing block
    // or one that is not a whole number of values throws BV::Exception.
    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    SimilarityTransform3D<float> transform;
    std::vector<float> shapeUnits;
    std::vector<float> actionUnits;

    friend bool operator==(const NonrigidModelData& a, const NonrigidModelData& b) {
        return a.transform == b.transform && a.shapeUnits == b.shapeUnits && a.actionUnits == b.actionUnits;
    }
};

}  // namespace BV
