#pragma once
// Places every landmark at once with a chain of convolutional networks run by the
// inference front end: a square patch around the shape goes through the networks in
// order, the last one's heat maps decode to landmark positions, spreads and a
// confidence, and the mean shape is fitted onto the positions. Network instances and
// scratch buffers come from lock-protected pools, so sessions share one regressor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/Dynamic.h"
#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/VotingStrategy.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace ZavaVid {
class ZavaVid;
}

namespace BV {

namespace Detail {
class DeepNetInstancePool;
struct DeepNetInstancePoolNode;
}  // namespace Detail

struct DeepNetInputDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;
    std::int32_t batch = 0;
    friend bool operator==(DeepNetInputDimensions const&, DeepNetInputDimensions const&) = default;
};

struct DeepNetModelDescriptor {
    std::string modelData;  // the whole network file
    DeepNetInputDimensions inputDimensions;
    std::string inputLayerName;
    std::string outputLayerName;
    std::int32_t backend = 0;  // 1 CPU engine, 2 Core ML, 16 Hexagon, 0 none named
    std::string cacheDirectory;
    std::shared_ptr<Detail::DeepNetInstancePool> instancePool;  // made by initialize
};

class DeepNetRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(DeepNetRegressor, ShapeRegressor)

public:
    DeepNetRegressor();

    // Once: cache directories from the context's temporary directory, the host's
    // "Backend", "TopLandmarksByConfidence" and "ScaleFactor" overrides, and one loaded
    // instance waiting in every descriptor's new pool. A load error leaves the call
    // (and a later call tries again).
    void initialize(Object const& context) override;
    using ShapeRegressor::process;
    // Throws std::logic_error before initialize, std::invalid_argument for an image
    // whose channels differ from the network's, a shape that is not 2D, or heat maps
    // that do not decode to the mean shape's landmarks, and std::out_of_range when a
    // network lacks its output layer.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // Version ≤ 2: one network; version ≥ 3: the descriptor list (see the README).
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

// Assembles a DeepNetRegressor from a description: "Models" (each with "InputNHWC",
// "InputLayerName", "OutputLayerName", "Backend", "ModelPath"), "Version",
// "VotingStrategy", "ScaleFactor", "TopLandmarksByConfidence", "MeanShapePath".
class DeepNetRegressorBuilder : public Builder {
    BV_OBJECT_HANDLE(DeepNetRegressorBuilder, Builder)

public:
    DeepNetRegressorBuilder();
    int getVersion() const;
    void setVersion(int version);
    String getVotingStrategy() const;
    void setVotingStrategy(String const& strategy);
    double getScaleFactor() const;
    void setScaleFactor(double factor);
    String getMeanShapePath() const;
    void setMeanShapePath(String const& path);

    // Reports and throws std::invalid_argument for no models, an "InputNHWC" that is
    // not four integers, an unknown voting strategy, or several models under a version
    // whose payload holds one; the file errors of embedding a network pass through.
    Object build() const override;

    static Property const ModelsProperty;
    static Property const TopLandmarksByConfidenceProperty;
    static Property const VersionProperty;
    static Property const VotingStrategyProperty;
    static Property const ScaleFactorProperty;
    static Property const MeanShapePathProperty;
};

}  // namespace BV
