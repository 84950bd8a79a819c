/*
 * Checks the limits on the thread count, which is held once per process and passed on to OpenCV,
 * and the way rows are split among parallel tasks.
 */
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <stdexcept>
#include <utility>
#include <vector>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {
namespace {

TEST(ThreadCountTest, SetNumThreadsKeepsOneToEightAndTellsOpenCV) {
    // Relies on the initial count, so a test that changes it earlier in the same process must put
    // 4 back.
    EXPECT_EQ(ORVMultiThreadingManager::m_numThreads.load(), 4);
    // Pairs of requested and stored count: 16 is cut to 8, while 0 and -5 are raised to 1.
    const std::pair<int, int> cases[] = {{3, 3}, {16, 8}, {8, 8}, {0, 1}, {-5, 1}};
    for (const auto& [given, stored] : cases) {
        ORVMultiThreadingManager::SetNumThreads(given);
        EXPECT_EQ(ORVMultiThreadingManager::m_numThreads.load(), stored) << given;
        EXPECT_EQ(cv::getNumThreads(), stored) << given;
    }
    ORVMultiThreadingManager::SetNumThreads(4);
    EXPECT_THROW(ORVMultiThreadingManager::SetThreadCountAndAffinity({0, 1}), std::runtime_error);
}

TEST(ThreadCountTest, StripesCoverEveryRowOnce) {
    struct Case {
        int rows;
        int stripes;
        std::vector<cv::Range> expected;
    };
    // The stripe height is rounded up: 10 rows in 4 stripes give 3, 3, 3 and a last one of 1. With
    // more stripes than rows, the surplus ones are empty ranges at the end, so the number of tasks
    // stays as requested.
    const Case cases[] = {
        {10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {5, 8, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 5}, {5, 5}, {5, 5}}},
        {0, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {7, 1, {{0, 7}}},
    };
    for (const Case& c : cases) {
        const RowStripes split(c.rows, c.stripes);
        ASSERT_EQ(split.stripes, static_cast<int>(c.expected.size()));
        for (int k = 0; k < split.stripes; ++k)
            EXPECT_EQ(split.rowsOf(k), c.expected[static_cast<std::size_t>(k)])
                << c.rows << " rows, " << c.stripes << " stripes, task " << k;
    }
}

}  // namespace
}  // namespace ORV_STEREO
