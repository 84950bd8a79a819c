#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMInputs.h"

namespace ORV_STEREO {
namespace {

TEST(PixelCostTest, EdgenessTableRows) {
    const ORV_precomputeSGBMInputs inputs;
    const std::pair<int, int> rows[] = {{0, 250}, {25, 243}, {50, 225}, {75, 186}, {100, 128},
                                        {125, 69}, {150, 30}, {155, 25}, {3060, 25}};
    for (const auto& [sum, entry] : rows)
        EXPECT_EQ(inputs.edgenessLUT()[static_cast<std::size_t>(sum)], entry) << "sum " << sum;
}

}  // namespace
}  // namespace ORV_STEREO
