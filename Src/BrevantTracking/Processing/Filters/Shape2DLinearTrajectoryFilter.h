#pragma once
// Fits a straight line in time through exponentially weighted past positions of every
// landmark and answers its value now. How much past is kept follows from how far the
// measurement lies from the line against its own uncertainty, mixed with the surprise
// of a global movement estimate; the stored tracks move with the session's image motion.

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"

namespace BV {

// x-y covariance, x variance, y variance, mean x, mean y.
template <class T>
struct GaussianBlob2D {
    T covariance = 0;
    T varianceX = 0;
    T varianceY = 0;
    T meanX = 0;
    T meanY = 0;
    friend bool operator==(GaussianBlob2D const&, GaussianBlob2D const&) = default;
};

struct LinearTrajectorySettings {
    double minGain = 0.05;
    double maxGain = 0.95;
    double priorDistributionWeight = 5.0;
    double sigma = 0.1;
    double movementGain = 0.75;
    double movementNoiseVariance = 1.0;
    std::vector<GaussianBlob2D<float>> priorNoiseDistribution;  // one per filtered landmark
    std::vector<Point<float>> movementEstimateCoefficients;     // empty, or one per blob
    friend bool operator==(LinearTrajectorySettings const&, LinearTrajectorySettings const&) = default;
};

class Shape2DLinearTrajectoryFilter : public ShapeDenoisingFilter {
    BV_OBJECT_HANDLE(Shape2DLinearTrajectoryFilter, ShapeDenoisingFilter)

public:
    Shape2DLinearTrajectoryFilter();
    explicit Shape2DLinearTrajectoryFilter(LinearTrajectorySettings const& settings);
    LinearTrajectorySettings const& getSettings() const;
    // Landmarks past the blobs keep the middle candidate's positions.
    Shape2D estimate(List<Shape2D> shapes, ShapeRegressionContext& context) const override;

    // uint16 version 1, six doubles, varint count and blobs, varint count and
    // coefficients (version 0: int32 counts). A coefficient list that is neither empty
    // nor one per blob is refused.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

    static bool settingsFit(LinearTrajectorySettings const& settings);
};

class Shape2DLinearTrajectoryFilterBuilder : public Builder {
    BV_OBJECT_HANDLE(Shape2DLinearTrajectoryFilterBuilder, Builder)

public:
    Shape2DLinearTrajectoryFilterBuilder();
    void setMinGain(double value);
    void setMaxGain(double value);
    void setPriorDistributionWeight(double value);
    void setSigma(double value);
    void setMovementGain(double value);
    void setMovementNoiseVariance(double value);
    void setPriorNoiseDistribution(std::vector<GaussianBlob2D<float>> const& blobs);
    void setMovementEstimateCoefficients(std::vector<Point<float>> const& coefficients);
    void setPrototype(Shape2DLinearTrajectoryFilter const& filter);
    // A new filter (its own session state) with the settings; none after a report when
    // the coefficients do not match the blobs.
    Object build() const override;
};

}  // namespace BV
