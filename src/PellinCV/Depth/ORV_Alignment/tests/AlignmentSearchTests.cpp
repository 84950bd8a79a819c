/*
 * Tests the rotation search from the inside out: first the loss of single matches, then its
 * summing over chunks, then whole searches on synthetic scenes with a known turn. A search without
 * previous angles runs a grid and then a gradient descent; one with previous angles starts the
 * descent at a zero correction and composes the result with them. Log lines show which stages ran,
 * so the fixture captures them, and tests that run several searches clear the list in between.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentSearch.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/ORV_Alignment/tests/TurnedScene.h"

namespace ORV_STEREO {
namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}

// Radians in one degree; the angles passed in are radians, while the log prints degrees.
constexpr float DEG = 0.017453292f;

// Holds the camera shared by the scene generator and the search. Both must get the same inputs, or
// the generated pixels would show another turn than the one asked for. Tests change the inputs
// before they build their cameras or scenes.
class AlignmentSearchTest : public testing::Test {
protected:
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
        inputs.focalLength = 500.0f;
        inputs.cx = 320.0f;
        inputs.cy = 240.0f;
        inputs.width = 640;
        inputs.height = 480;
        inputs.baseline = 0.1f;
    }
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }
    static int linesWith(const std::string& text) {
        std::lock_guard<std::mutex> guard(g_linesMutex);
        int n = 0;
        // Each comparison adds 0 or 1, so a line counts once however often it holds the text.
        for (const std::string& line : g_lines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    ORVAlignmentMatchStore sceneTurnedBy(const cv::Vec3f& angles, int nearCount, int farCount) const {
        ORVAlignmentMatchStore store;
        appendTurnedScene(store, inputs, angles, nearCount, farCount);
        return store;
    }

    ORVAlignmentSearchInputs inputs;
    ORVBufferPool pool;
};

TEST_F(AlignmentSearchTest, LossTermsClampPenaltyAndTheYTerm) {
    ORVAlignmentMatchStore store;
    // The search keeps a reference to the store, so the matches put in later by the loop are seen
    // by this same object.
    ORVAlignmentSearch search(store, {});
    ORVTransformedCameraModel left, right;
    // With focal length 1 and the centre at 0, pixel and normalised coordinates are the same, so a
    // row gap of 0.03 appears as a loss of 0.03.
    inputs.focalLength = 1.0f;
    inputs.cx = inputs.cy = 0.0f;
    ORVAlignmentSearch::InitializeCameras(inputs, left, right);
    auto loss = [&](float y, bool hasPrevious) {
        return search.ComputeLoss_(left, right, AlignmentSearchDefaults::LOSS_CLAMP, 5.0f,
                                   AlignmentSearchDefaults::NEGATIVE_DISPARITY_TOLERANCE, 0.05f, 0.0f, y, 0.0f,
                                   hasPrevious);
    };
    // With no match only the y term is left: 50 * 0.01 = 0.5. It keeps its sign, so negative y
    // lowers the loss, and it is dropped when there are previous angles.
    EXPECT_FLOAT_EQ(loss(0.01f, false), 0.5f);
    EXPECT_FLOAT_EQ(loss(-0.01f, false), -0.5f);
    EXPECT_FLOAT_EQ(loss(0.01f, true), 0.0f);

    struct Case {
        const char* what;
        cv::Point2f l, r;
        std::uint8_t far;
        float expected;
    };
    // A near match pays for its row gap and for a negative disparity beyond the tolerance: 0.2 -
    // 0.21 = -0.01 costs five times its size, 0.05, while -0.001 costs nothing. A far match pays
    // for positive disparity too, as a distant point should have none: 0.01 costs 0.05, and 0.3
    // runs into the clamp.
    const Case cases[] = {
        {"same row, positive disparity", {0.3f, 0.1f}, {0.2f, 0.1f}, 0, 0.0f},
        {"row gap", {0.3f, 0.1f}, {0.2f, 0.13f}, 0, 0.03f},
        {"row gap clamped", {0.3f, 0.1f}, {0.2f, 0.6f}, 0, AlignmentSearchDefaults::LOSS_CLAMP},
        {"negative disparity", {0.2f, 0.1f}, {0.21f, 0.1f}, 0, 0.05f},
        {"within the tolerance", {0.2f, 0.1f}, {0.201f, 0.1f}, 0, 0.0f},
        {"far, weighted", {0.21f, 0.1f}, {0.2f, 0.1f}, 255, 0.05f},
        {"far, clamped", {0.5f, 0.1f}, {0.2f, 0.1f}, 255, AlignmentSearchDefaults::LOSS_CLAMP},
    };
    for (const Case& c : cases) {
        // Assigned in place, since the search refers to this object and not to a copy.
        store = ORVAlignmentMatchStore();
        store.append(c.l, c.r, c.far);
        EXPECT_NEAR(loss(0.0f, true), c.expected, 1e-6f) << c.what;
    }
}

// Three chunks of ceil(11 / 3) = 4 matches: a call over chunks [1, 3) sums matches 4 to
// 10 (a group of four, then three one by one) into slot 1; the other slots stay.
TEST_F(AlignmentSearchTest, ALossCallSumsTheMatchesOfItsChunksIntoItsFirstSlot) {
    ORVAlignmentMatchStore store;
    // Match i has a row gap of 0.01 * i and no other loss, so a sum shows which matches went into
    // it.
    for (int i = 0; i < 11; ++i)
        store.append({0.3f, 0.1f}, {0.2f, 0.1f + 0.01f * static_cast<float>(i)}, 0);
    ORVTransformedCameraModel left, right;
    inputs.focalLength = 1.0f;
    inputs.cx = inputs.cy = 0.0f;
    ORVAlignmentSearch::InitializeCameras(inputs, left, right);
    // A sum of these losses cannot be negative, so -1 marks a slot that was not written.
    float partial[AlignmentSearchDefaults::MAX_CHUNKS] = {-1.0f, -1.0f, -1.0f};
    const ComputeLossParallel body(3, store.collectedLeft, store.collectedRight, store.collectedFarFlags, left, right,
                                   AlignmentSearchDefaults::LOSS_CLAMP, 5.0f,
                                   AlignmentSearchDefaults::NEGATIVE_DISPARITY_TOLERANCE, 0.05f, partial);
    body(cv::Range(1, 3));
    // The gaps of matches 4 to 10 add up to 0.49. Chunk 2 holds only matches 8 to 10, so the end
    // of the range must be cut at the number of matches.
    EXPECT_NEAR(partial[1], 0.01f * (4 + 5 + 6 + 7 + 8 + 9 + 10), 1e-5f);
    EXPECT_EQ(partial[0], -1.0f);
    EXPECT_EQ(partial[2], -1.0f);
    // A call over other chunks writes another slot, which lets calls run in parallel without
    // sharing a sum.
    body(cv::Range(0, 1));
    EXPECT_NEAR(partial[0], 0.01f * (0 + 1 + 2 + 3), 1e-5f);
}

TEST_F(AlignmentSearchTest, FindsTheTurnOfSyntheticViewsAndComposesWithThePrevious) {
    const cv::Vec3f truth(0.5f * DEG, 0.3f * DEG, -0.8f * DEG);
    ORVAlignmentMatchStore store = sceneTurnedBy(truth, 400, 100);
    ORVAlignmentModel model;
    ORVAlignmentSearch search(store, {});
    ASSERT_TRUE(search.ComputeAlignment(model, inputs, pool));
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(model.eulerAngles[a], truth[a], 0.01f * DEG) << "angle " << a;
    EXPECT_EQ(linesWith("Grid search: x ang="), 1);

    // Refining: the matches show the turn left after the previous angles (the
    // pictures were rectified with them), and the written angles are the
    // correction composed with the previous ones.
    const cv::Vec3f previous = truth;
    const cv::Vec3f now(0.55f * DEG, 0.27f * DEG, -0.76f * DEG);
    const cv::Matx33f p = rotationOf(previous[0], previous[1], previous[2]);
    // The rest turn R satisfies R * P = now, hence R = now * P^T, as the transpose of a rotation
    // is its inverse. The order matters: the search must apply its correction after the previous
    // rotation.
    const cv::Vec3f residual = extractEulerAngles(rotationOf(now[0], now[1], now[2]) * p.t());
    ORVAlignmentMatchStore again = sceneTurnedBy(residual, 400, 100);
    ORVAlignmentModel refined;
    // The model is input and output at once: the search reads the previous angles from it and
    // writes the composed ones back.
    for (int a = 0; a < 3; ++a)
        refined.eulerAngles[a] = previous[a];
    inputs.hasPrevious = true;
    g_lines.clear();
    ORVAlignmentSearch continuing(again, {});
    ASSERT_TRUE(continuing.ComputeAlignment(refined, inputs, pool));
    EXPECT_EQ(linesWith("Grid search"), 0);
    EXPECT_EQ(linesWith("Skipping grid search and starting from: loss ="), 1);
    // The descent starts from a zero correction, not from the previous angles, as those are
    // already in the pictures.
    EXPECT_EQ(linesWith(" x ang=0 y ang=0 z ang=0"), 1);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(refined.eulerAngles[a], now[a], 0.01f * DEG) << "angle " << a;

    // A zero correction writes the previous angles back.
    ORVAlignmentMatchStore unturned = sceneTurnedBy(cv::Vec3f(0.0f, 0.0f, 0.0f), 400, 100);
    ORVAlignmentModel kept;
    for (int a = 0; a < 3; ++a)
        kept.eulerAngles[a] = previous[a];
    ORVAlignmentSearch(unturned, {}).ComputeAlignment(kept, inputs, pool);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(kept.eulerAngles[a], previous[a], 0.01f * DEG) << "angle " << a;
}

// The grid spans each angle's own half-width in eight steps: a turn of 3.5 degrees about z
// is a grid point, about x (half-width 3) it lies beyond the grid's last point of 3.
TEST_F(AlignmentSearchTest, TheGridSpansEachAnglesOwnHalfWidth) {
    struct Case {
        cv::Vec3f truth;
        const char* gridLine;
    };
    // The x grid runs from -3 to 3 in steps of 0.75 degrees, so a turn of 3.5 ends at 3. The
    // expected text for that case stops before the z value, which the test leaves open. The grid's
    // own log line is checked because the descent moves the angles on afterwards.
    const Case cases[] = {
        {{0.0f, 0.0f, 3.5f * DEG}, "Grid search: x ang=0y ang=0z ang=3.5"},
        {{3.5f * DEG, 0.0f, 0.0f}, "Grid search: x ang=3y ang=0z ang="},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        ORVAlignmentMatchStore store = sceneTurnedBy(c.truth, 400, 100);
        ORVAlignmentModel model;
        ORVAlignmentSearch search(store, {});
        ASSERT_TRUE(search.ComputeAlignment(model, inputs, pool));
        EXPECT_EQ(linesWith(c.gridLine), 1) << c.gridLine;
    }
}

TEST_F(AlignmentSearchTest, TooFewMatchesAfterTheRowTestFailsWithTheModelUnchanged) {
    // Every match two rows apart: the row test leaves none.
    ORVAlignmentMatchStore store;
    // The row gap is 2 + 0.7 * i, from 2 rows up to 106.3 at i = 149, so a shift common to all
    // matches cannot level it.
    for (int i = 0; i < 150; ++i)
        store.append({100.0f + i, 50.0f + i}, {90.0f + i, 52.0f + 1.7f * i}, 0);
    ORVAlignmentModel model;
    // A value other than zero, so the test can tell a model left alone from one that was reset.
    model.eulerAngles[1] = 0.001f;
    ORVAlignmentSearch search(store, {});
    EXPECT_FALSE(search.ComputeAlignment(model, inputs, pool));
    EXPECT_EQ(model.eulerAngles[0], 0.0f);
    EXPECT_EQ(model.eulerAngles[1], 0.001f);
    EXPECT_EQ(linesWith("Not enough features left, alignment failed"), 1);
    // 729 grid evaluations, then seven per descent iteration.
    EXPECT_EQ(search.lossEvaluations(), 729 + 7L * search.lastDescentIterations());
}

TEST_F(AlignmentSearchTest, FlatLossConvergesAfterSeventeenIterations) {
    ORVAlignmentMatchStore store;  // no match: the loss is 0 everywhere when refining
    ORVAlignmentModel model;
    // Switches off the y term, which would otherwise give the empty store a slope to descend.
    inputs.hasPrevious = true;
    ORVAlignmentSearch search(store, {});
    EXPECT_FALSE(search.ComputeAlignment(model, inputs, pool));
    EXPECT_EQ(search.lastDescentIterations(), 17);
    EXPECT_EQ(linesWith("Converged...."), 1);
    // Progress is logged at iterations 0 and 10 and once more at the end.
    EXPECT_EQ(linesWith("Grad descent 0: loss="), 1);
    EXPECT_EQ(linesWith("Grad descent 10: loss="), 1);
    EXPECT_EQ(linesWith("Grad descent 17: loss="), 1);
    EXPECT_EQ(linesWith("Maximum #iterations reached"), 0);

    // The bound and the convergence met in the same iteration (number 16):
    // both closing lines, and the count still follows the last iteration.
    g_lines.clear();
    ORVAlignmentSearchSettings bounded;
    // Iterations count from 0, so number 16 is the seventeenth, where the flat loss converges as
    // well.
    bounded.maxDescentIterations = 16;
    ORVAlignmentSearch boundedSearch(store, bounded);
    EXPECT_FALSE(boundedSearch.ComputeAlignment(model, inputs, pool));
    EXPECT_EQ(boundedSearch.lastDescentIterations(), 17);
    EXPECT_EQ(linesWith("Grad descent 17: loss="), 1);
    EXPECT_EQ(linesWith("Maximum #iterations reached"), 1);
    EXPECT_EQ(linesWith("Converged...."), 1);
}

TEST_F(AlignmentSearchTest, StoredAnglesBecomeThePriorWithoutAPreviousAlignment) {
    const cv::Vec3f stored(0.4f * DEG, -0.2f * DEG, 0.6f * DEG);
    // Shows first that angles survive the way to a matrix and back, so a later difference comes
    // from the search and not from the conversion.
    EXPECT_LT(cv::norm(extractEulerAngles(rotationOf(stored[0], stored[1], stored[2])) - stored), 1e-6);
    // Without far matches nothing in the data holds y against the 50 y term;
    // the prior on the stored angles does.
    ORVAlignmentMatchStore store = sceneTurnedBy(stored, 300, 0);
    inputs.adjAnglesValid = true;
    for (int a = 0; a < 3; ++a)
        inputs.adjAngles[a] = stored[a];
    ORVAlignmentModel model;
    ORVAlignmentSearch search(store, {});
    ASSERT_TRUE(search.ComputeAlignment(model, inputs, pool));
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(model.eulerAngles[a], stored[a], 0.01f * DEG) << "angle " << a;
}

// Row warps need both the setting and one-shot mode. With the setting on in both passes, only the
// mode decides whether they are fitted.
TEST_F(AlignmentSearchTest, OneShotSearchFitsTheRowWarpsWhenEnabled) {
    const cv::Vec3f truth(0.5f * DEG, 0.3f * DEG, -0.8f * DEG);
    ORVAlignmentSearchSettings settings;
    settings.localPolynomialEnable = 1.0f;
    ORVCommonStereoData record;
    // The search writes the warps' mark into this record, so it has to outlive both searches.
    inputs.record = &record;
    for (const bool oneShot : {true, false}) {
        g_lines.clear();
        // Built anew for each pass, so the second search does not depend on what the first left in
        // the store.
        ORVAlignmentMatchStore store = sceneTurnedBy(truth, 400, 100);
        ORVAlignmentModel model;
        inputs.oneShot = oneShot;
        ASSERT_TRUE(ORVAlignmentSearch(store, settings).ComputeAlignment(model, inputs, pool));
        EXPECT_EQ(model.usePolynomial, oneShot);
        EXPECT_EQ(linesWith("local alignment polynomial time ="), oneShot ? 1 : 0);
        EXPECT_EQ(linesWith("Skipping local alignment polynomial"), oneShot ? 0 : 1);
        // The warps only refine: the angles are still those of the turn.
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(model.eulerAngles[a], truth[a], 0.01f * DEG) << "angle " << a;
    }
    // Both passes share the record, so the mark set by the one-shot pass must survive the pass
    // that skips the fit.
    EXPECT_EQ(record.adjHeaderFloat(AdjHeader::POLY_STORED), 1.0f);
}

}  // namespace
}  // namespace ORV_STEREO
