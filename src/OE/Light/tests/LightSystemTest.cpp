/*
 * Runs the light system end to end on tiny generated networks whose outputs are known in advance,
 * so the post-processing can be checked against hand-computed numbers. A test builds a System from
 * a set of flags, calls init with an in-memory model folder, feeds it frames through update and
 * then reads the getters. With the first flag off, results are readable straight after the same
 * update; with it on, a worker predicts and a later update publishes. Prediction errors surface
 * from a later update in both modes.
 */
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "src/OE/Light/LightSystem.h"
#include "src/OE/Light/SphericalHarmonics.h"
#include "src/OE/Light/testing/LightTestModel.h"

namespace OE::Light {
namespace {

using Testing::lightFolder;
using Testing::LightModel;

constexpr System::GlobalParams ALL_ON{true, true, true, true, true, true};

// Fixes the first flag, the worker switch, to false, so a single update is enough before reading
// results. The remaining flags keep the aggregate's order; swapping two bools would still compile
// and silently test something else.
System::GlobalParams inlineWith(bool fit, bool render, bool normalize, bool augment, bool direction) {
    return {false, fit, render, normalize, augment, direction};
}

// 96 rows by 160 columns, deliberately unlike the 128 x 128 network input, so update has to cope
// with a frame of another size. The grey level does not affect constantModel, whose gains are all
// zero.
cv::Mat greyFrame() { return {96, 160, CV_8UC3, cv::Scalar(40, 40, 40)}; }

// Largest absolute difference over all pixels and channels. cv::norm requires equal size and type,
// so a map of the wrong format raises an error instead of comparing as different.
double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// Constant outputs: diffuse RGB (-1, 0, 1) decodes to BGR (1, 0.5, 0).
LightModel constantModel(float lightBias) { return {{-1.0f, 0.0f, 1.0f}, lightBias, 0.0f, true}; }

// Shows that rendering depends on fitting: with render on but fit off there are no coefficients
// and the SH map stays an exact copy of the diffuse map. Order 2 gives the 9 coefficients.
TEST(LightSystem, FlagsSelectThePostProcessing) {
    struct Case {
        const char* name;
        System::GlobalParams params;
        std::size_t coefficients;
        bool shMapIsCopy;
    };
    const Case cases[] = {
        {"nothing", inlineWith(false, false, false, false, false), 0, true},
        {"render without fit", inlineWith(false, true, false, false, false), 0, true},
        {"fit only", inlineWith(true, false, false, false, false), 9, true},
        {"fit and render", inlineWith(true, true, false, false, false), 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System system(c.params);
        system.init(lightFolder(constantModel(0.0f)), "light.dnn");
        system.update(greyFrame());
        const cv::Mat diffuse = system.getDiffuseColorMap();
        ASSERT_EQ(diffuse.size(), cv::Size(128, 64));
        EXPECT_LT(maxDifference(diffuse, cv::Mat(64, 128, CV_32FC3, cv::Scalar(1.0, 0.5, 0.0))), 1e-3);
        EXPECT_LT(maxDifference(system.getLightProbabilityMap(), cv::Mat(64, 128, CV_32FC1, cv::Scalar(0.5))), 1e-3);
        const std::vector<cv::Vec3f> coefficients = system.getDiffuseSHCoefficients();
        ASSERT_EQ(coefficients.size(), c.coefficients);
        if (!coefficients.empty()) {
            // Projecting a constant c onto band 0 gives c times Y(0, 0) times the sphere's area:
            // 0.282095 * 4 pi = 3.545 for blue at 1, half of that for green at 0.5, and 0 for red.
            const float band0 = 0.282095f * 4.0f * std::numbers::pi_v<float>;
            EXPECT_NEAR(coefficients[0][0], band0, 0.01f);
            EXPECT_NEAR(coefficients[0][1], 0.5f * band0, 0.01f);
            EXPECT_NEAR(coefficients[0][2], 0.0f, 0.01f);
        }
        // The rendered constant map is the same colour within the fit's error.
        const double tolerance = c.shMapIsCopy ? 0.0 : 0.02;
        // A tolerance of 0 demands bit equality for the copied map. The rendered one may be off by
        // 0.02, and the check below requires some difference, which proves that it went through
        // the expansion.
        EXPECT_LE(maxDifference(system.getDiffuseSHMap(), diffuse), tolerance);
        if (!c.shMapIsCopy) {
            EXPECT_GT(maxDifference(system.getDiffuseSHMap(), diffuse), 0.0);
        }
    }
}

// A bias b decodes to the probability (b + 1) / 2, so 1 gives 1 and -0.5 gives 0.25. Each of the
// three systems isolates one stage by its flags.
TEST(LightSystem, NormalisationAugmentationAndDirectionOfConstantLight) {
    // Light probability 1 everywhere: normalises to 0 (no direction), and
    // without normalisation doubles the interior only.
    System normalised(inlineWith(false, false, true, true, true));
    normalised.init(lightFolder(constantModel(1.0f)), "light.dnn");
    normalised.update(greyFrame());
    EXPECT_EQ(cv::countNonZero(normalised.getLightProbabilityMap()), 0);
    EXPECT_EQ(normalised.getLightPrimaryDirection(), cv::Vec3f(0, 0, 0));

    System augmented(inlineWith(false, false, false, true, true));
    augmented.init(lightFolder(constantModel(1.0f)), "light.dnn");
    augmented.update(greyFrame());
    const cv::Mat diffuse = augmented.getDiffuseColorMap();
    // At probability 1 the interior colour doubles: blue goes from 1 to 2 and green from 0.5 to 1.
    EXPECT_NEAR(diffuse.at<cv::Vec3f>(10, 10)[0], 2.0f, 1e-3f);
    EXPECT_NEAR(diffuse.at<cv::Vec3f>(10, 10)[1], 1.0f, 1e-3f);
    // One pixel from each edge of the 128 x 64 map: top, bottom, left and right. Blue keeps its
    // undoubled value of 1 there.
    for (const auto& [y, x] : {std::pair{0, 10}, std::pair{63, 10}, std::pair{10, 0}, std::pair{10, 127}})
        EXPECT_NEAR(diffuse.at<cv::Vec3f>(y, x)[0], 1.0f, 1e-3f) << y << "," << x;

    // Probability 0.25 everywhere: nothing above one half, so no direction.
    System dim(inlineWith(false, false, false, false, true));
    dim.init(lightFolder(constantModel(-0.5f)), "light.dnn");
    dim.update(greyFrame());
    EXPECT_EQ(dim.getLightPrimaryDirection(), cv::Vec3f(0, 0, 0));
}

TEST(LightSystem, PrimaryDirectionPointsAtAPaintedLight) {
    // A bright blob on black: light probability follows it, 0 elsewhere.
    cv::Mat frame(128, 128, CV_8UC3, cv::Scalar(0, 0, 0));
    // The row must lie below 64: output row y sees input row y, so the 64-row map covers just the
    // upper half of the 128-row input.
    const int blobX = 90;
    const int blobY = 40;
    cv::circle(frame, {blobX, blobY}, 5, cv::Scalar(255, 255, 255), cv::FILLED);
    System system(inlineWith(true, true, true, true, true));
    // Zero bias and a gain of 1 on the red channel make the probability follow the blob. White has
    // equal channels, so the BGR order of the frame does not matter.
    system.init(lightFolder({{0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, true}), "light.dnn");
    system.update(frame);
    // The angles use the output map's height of 64, not the frame's 128, because row 40 of the
    // input lands in row 40 of the map.
    const cv::Vec3f seen = toVector(imageXToPhi(blobX, 128), imageYToTheta(blobY, 64));
    // The system reports directions in other axes than toVector: its x, y, z are the map's y, -z,
    // -x.
    const cv::Vec3f expected(seen[1], -seen[2], -seen[0]);
    const cv::Vec3f direction = system.getLightPrimaryDirection();
    EXPECT_NEAR(cv::norm(direction), 1.0, 1e-4);
    // A dot product of 0.995 allows about 5.7 degrees, roughly two columns of the map at 2.8
    // degrees each.
    EXPECT_GT(direction.dot(expected), 0.995f) << direction << " vs " << expected;
}

TEST(LightSystem, WorkerPublishesLaterAndErrorsSurfaceOneUpdateLater) {
    System system(ALL_ON);
    system.update(greyFrame());
    EXPECT_TRUE(system.getPerformanceMetrics().update.samples.empty()) << "update before init does nothing";
    system.init(lightFolder(constantModel(0.0f)), "light.dnn");
    system.update(greyFrame());
    // Publication happens inside update, so between two updates the getters agree: while the
    // coefficients are missing, the colour map must be empty too. The number of updates needed
    // depends on the worker's speed.
    while (system.getDiffuseSHCoefficients().empty()) {
        EXPECT_TRUE(system.getDiffuseColorMap().empty());
        system.update(greyFrame());
        std::this_thread::yield();
    }
    EXPECT_EQ(system.getDiffuseColorMap().size(), cv::Size(128, 64));
    EXPECT_FALSE(system.getPerformanceMetrics().prediction.samples.empty());

    // Outputs of the input's size do not fit the tables: refused, one update late.
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "worker" : "inline");
        System wrong({async, true, true, true, true, true});
        LightModel model = constantModel(0.0f);
        // A kernel one row tall leaves the outputs at 128 x 128 instead of 128 x 64.
        model.halveRows = false;
        wrong.init(lightFolder(model), "light.dnn");
        EXPECT_NO_THROW(wrong.update(greyFrame()));
        bool thrown = false;
        // The inline system can throw on the first pass, whereas the worker may need several. Any
        // exception other than std::runtime_error escapes the loop and fails the test.
        while (!thrown) {
            try {
                wrong.update(greyFrame());
                std::this_thread::yield();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "[VaroRA::Light] output conv61 must be 128 x 64 with 3 channel(s)");
                thrown = true;
            }
        }
        EXPECT_TRUE(wrong.getDiffuseColorMap().empty());
    }
}

// A failed init must leave the system as if init had never been called: the update after both
// refusals records no sample.
TEST(LightSystem, InitRefusalsAndDestructionWithATaskRunning) {
    System system(ALL_ON);
    EXPECT_THROW(system.init(lightFolder(constantModel(0.0f)), "other.dnn"), std::runtime_error);
    auto corrupt = std::make_shared<OE::Testing::MemoryFileFactory>();
    corrupt->Add("light.dnn", "not a model");
    EXPECT_ANY_THROW(system.init(corrupt, "light.dnn"));
    system.update(greyFrame());
    EXPECT_TRUE(system.getPerformanceMetrics().update.samples.empty());

    // Destroys the system right after handing work to its worker. There is nothing to assert; the
    // destructor has to cope with a task that may still be running, and repeating it varies the
    // timing.
    for (int round = 0; round < 4; ++round) {
        auto running = std::make_unique<System>(ALL_ON);
        running->init(lightFolder(constantModel(0.0f)), "light.dnn");
        running->update(greyFrame());
        running.reset();
    }
}

}  // namespace
}  // namespace OE::Light
