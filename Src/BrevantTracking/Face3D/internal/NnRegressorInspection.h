#pragma once
// What the graph-network regressor keeps and shows only in the shapes it makes and the
// payload it writes, for its tests; the version is set here to build older models.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"

namespace BV {

struct NnRegressorInspection {
    static std::uint16_t version(NnRegressor const& regressor);
    static void setVersion(NnRegressor& regressor, std::uint16_t version);
    static int stateInputCount(NnRegressor const& regressor);
    // Node indices; -1 marks an input that is not fed.
    static std::vector<int> inputIndices(NnRegressor const& regressor);
    static std::vector<int> outputIndices(NnRegressor const& regressor);
    static std::pair<int, int> auxNodeIndices(NnRegressor const& regressor);
    static MeshModel const& model(NnRegressor const& regressor);
    static bool isRecurrent(NnRegressor const& regressor);
    // Sessions idle in the pool.
    static std::size_t idleSessionCount(NnRegressor const& regressor);
};

}  // namespace BV
