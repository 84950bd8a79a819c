#pragma once
// What the deep-net regressor keeps to itself and shows only in the landmarks it places
// and the payload it writes, for tests, the payload fuzzer and the bench: its fields
// (set here to build models directly), the options its networks load with and the
// leases of its loaded networks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/DeepNetRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/VotingStrategy.h"
#include "src/ZavaVid/ModelParams.h"

namespace BV {

namespace Detail {

// A loaded network of one descriptor, back in its pool when the lease ends.
class DeepNetInstanceLease {
public:
    DeepNetInstanceLease(std::shared_ptr<DeepNetInstancePool> pool, std::unique_ptr<DeepNetInstancePoolNode> node);
    DeepNetInstanceLease(DeepNetInstanceLease&&) noexcept;
    DeepNetInstanceLease& operator=(DeepNetInstanceLease&&) = delete;
    ~DeepNetInstanceLease();
    ZavaVid::ZavaVid& operator*() const;

private:
    std::shared_ptr<DeepNetInstancePool> pool_;
    std::unique_ptr<DeepNetInstancePoolNode> node_;
};

// The options every network of the regressor loads with: no mean, scale 1, no mean
// subtraction or scaling, CPU only, no cache directory.
ZavaVid::Options defaultDnnOptions();

// An instance of descriptor `index`: the pool's oldest idle one, else a new load. Throws
// std::logic_error before initialize.
DeepNetInstanceLease takeDeepNetInstance(DeepNetRegressor const& regressor, std::size_t index);

}  // namespace Detail

struct DeepNetInspection {
    static std::int32_t getVersion(DeepNetRegressor const& regressor);
    static void setVersion(DeepNetRegressor& regressor, std::int32_t version);
    static Detail::VotingStrategy getVotingStrategy(DeepNetRegressor const& regressor);
    static void setVotingStrategy(DeepNetRegressor& regressor, Detail::VotingStrategy strategy);
    static float getScaleFactor(DeepNetRegressor const& regressor);
    static void setScaleFactor(DeepNetRegressor& regressor, float factor);
    static Shape2D const& getMeanShape(DeepNetRegressor const& regressor);
    static void setMeanShape(DeepNetRegressor& regressor, Shape2D const& shape);
    static float getTopLandmarksByConfidence(DeepNetRegressor const& regressor);
    static void setTopLandmarksByConfidence(DeepNetRegressor& regressor, float share);
    static std::vector<DeepNetModelDescriptor> const& getModelDescriptors(DeepNetRegressor const& regressor);
    static void setModelDescriptors(DeepNetRegressor& regressor, std::vector<DeepNetModelDescriptor> descriptors);
    static Detail::DeepNetInstanceLease takeInstance(DeepNetRegressor const& regressor, std::size_t index) {
        return Detail::takeDeepNetInstance(regressor, index);
    }
    // Instances descriptor `index`'s current pool has loaded (idle or leased).
    static int getLoadedInstanceCount(DeepNetRegressor const& regressor, std::size_t index);
};

}  // namespace BV
