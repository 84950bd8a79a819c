// The optical flow texture on the GL back end (headless llvmpipe): flow fields handed in by
// tracking frames, uploaded as RG32F fractions of the grid and queried at points.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/Flow/OpticalFlowTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace {

using namespace BV::Diorel;
using Resources::LoadStatus;
using Resources::OpticalFlowTextureProvider;

// The expected fractions rest on these sizes: a flow of 16 cells across is 16 / 160 = 0.1, and one
// of -9 cells down is -9 / 90 = -0.1.
constexpr int GRID_WIDTH = 160, GRID_HEIGHT = 90;

// A frame whose tracking data holds the given flow field (none when empty).
class FlowFrame final : public Infrastructure::ITrackingFrame {
public:
    // With an empty flowX the tracker data stays null while getTrackingData still returns an
    // object, which is a different case from passing no frame at all.
    FlowFrame(const cv::Mat& flowX, const cv::Mat& flowY) {
        if (flowX.empty())
            return;
        data_.opticalFlowTrackerData = std::make_unique<BV::Tracking::OpticalFlowTracker::TrackerData>();
        // Assigning a cv::Mat shares the pixel buffer by reference count, so the frame keeps the
        // field alive without copying it.
        data_.opticalFlowTrackerData->flowX = flowX;
        data_.opticalFlowTrackerData->flowY = flowY;
    }
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    // The pointer leads into the frame itself, so it is valid for as long as the frame lives.
    const BV::TrackingData* getTrackingData() const override { return &data_; }

private:
    BV::TrackingData data_;
};

cv::Mat uniform(float value) { return cv::Mat(GRID_HEIGHT, GRID_WIDTH, CV_32F, cv::Scalar(value)); }

// Horizontal flow = column, vertical flow = row: grid row i is texture row i.
FlowFrame indexFlow() {
    cv::Mat columns(GRID_HEIGHT, GRID_WIDTH, CV_32F), rows(GRID_HEIGHT, GRID_WIDTH, CV_32F);
    for (int r = 0; r < GRID_HEIGHT; ++r)
        for (int c = 0; c < GRID_WIDTH; ++c) {
            // The cell in row 2, column 5 holds the flow (5, 2), so a value read back tells which
            // cell it came from, and swapped axes or flipped rows show up.
            columns.at<float>(r, c) = static_cast<float>(c);
            rows.at<float>(r, c) = static_cast<float>(r);
        }
    return FlowFrame(columns, rows);
}

// Returns the message of a BV::Exception. A call that does not throw yields "no failure", which
// fails the comparison with the expected message; exceptions of other types pass through to the
// test framework.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& error) {
        return error.what();
    }
    return "no failure";
}

class OpticalFlowTextureTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // When the base fixture has skipped the test, scene and provider stay null; TearDown
        // copes, as resetting a null pointer does nothing.
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        provider = std::make_shared<OpticalFlowTextureProvider>(scene.get());
    }
    void TearDown() override {
        // The provider was built with a raw pointer to the scene, so it is released first, and
        // both go before the base fixture is torn down.
        provider.reset();
        scene.reset();
        EffectsTest::TearDown();
    }
    // The texture's two channels, first row first.
    std::vector<float> texels() {
        auto* gl = dynamic_cast<Rendering::GLTexture*>(provider->acquireInternal());
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return {};
        // Two floats per texel. The -1 filling differs from the values the tests expect, so texels
        // that were not read back would be noticed.
        std::vector<float> values(static_cast<std::size_t>(gl->getWidth()) * gl->getHeight() * 2, -1.0f);
        glBindTexture(GL_TEXTURE_2D, gl->getTextureID());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, values.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // The binding above was changed by direct GL calls, behind the renderer's back, so its
        // cached state must be dropped.
        render->resetStateCache();
        return values;
    }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<OpticalFlowTextureProvider> provider;
};

TEST_F(OpticalFlowTextureTest, AsksForFlowAndDeviceMotionWhileCompensating) {
    // Compensation is on in a new provider. Turning it off below leaves 0x200000, so 0x20 is the
    // part that asks for device motion.
    EXPECT_EQ(provider->getTrackingRequirement(), 0x200020u);
    EXPECT_EQ(provider->toString(),
              "OpticalFlowTextureProvider deviceMotionCompensated: true, isOpticalFlowSupported: true");
    provider->setDeviceMotionCompensationEnabled(false);
    EXPECT_EQ(provider->getTrackingRequirement(), 0x200000u);
    // The setting must also reach the tracker's own parameters, not just the requirement bits.
    BV::TrackingParameters parameters;
    provider->updateTrackingParameters(parameters);
    EXPECT_FALSE(parameters.opticalFlowParameters->deviceMotionCompensation);
    EXPECT_TRUE(provider->isOpticalFlowTrackingSupported());
}

TEST_F(OpticalFlowTextureTest, UniformFlowBecomesFractionsOfTheGridAndQueriesInCells) {
    // Before any flow: Loading, no texture, zero flow.
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->getWidth(), 0u);
    EXPECT_EQ(provider->getAspect(), 0.0f);
    EXPECT_EQ(provider->getFlowAt(0.5f, 0.5f), glm::vec2(0.0f));
    EXPECT_EQ(provider->getGlobalFlow(), glm::vec2(0.0f));

    const FlowFrame frame(uniform(16.0f), uniform(-9.0f));
    provider->onTrackingDataUpdated(&frame);
    provider->load(Resources::LoadHint::OnAcquire);
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider->getWidth(), static_cast<std::uint32_t>(GRID_WIDTH));
    EXPECT_EQ(provider->getHeight(), static_cast<std::uint32_t>(GRID_HEIGHT));
    EXPECT_NEAR(provider->getAspect(), 1.778f, 1e-3f);
    EXPECT_EQ(provider->getColorspace(), BV::Graphics::INativeTexture::Format::RG32F);
    EXPECT_EQ(provider->acquireInternal()->getFormat(), BV::Graphics::INativeTexture::Format::RG32F);
    const std::vector<float> values = texels();
    ASSERT_EQ(values.size(), static_cast<std::size_t>(GRID_WIDTH * GRID_HEIGHT * 2));
    // Channels alternate, horizontal then vertical, hence the step of two.
    for (std::size_t i = 0; i < values.size(); i += 2) {
        ASSERT_FLOAT_EQ(values[i], 0.1f) << i;
        ASSERT_FLOAT_EQ(values[i + 1], -0.1f) << i;
    }
    // The queries answer in cells, not in the texture's fractions, and both ends of the range are
    // valid points.
    for (const glm::vec2 point : {glm::vec2(0.5f), glm::vec2(1.0f), glm::vec2(0.0f)})
        EXPECT_EQ(provider->getFlowAt(point.x, point.y), glm::vec2(16.0f, -9.0f));
    EXPECT_EQ(provider->getGlobalFlow(), glm::vec2(16.0f, -9.0f));

    // A frame without flow keeps the last one.
    const FlowFrame empty{cv::Mat(), cv::Mat()};
    // Two ways of having no flow: a frame whose tracking data lacks it, and no frame at all.
    provider->onTrackingDataUpdated(&empty);
    provider->onTrackingDataUpdated(nullptr);
    EXPECT_EQ(provider->getFlowAt(0.25f, 0.75f), glm::vec2(16.0f, -9.0f));
}

TEST_F(OpticalFlowTextureTest, PointsAreInterpolatedRowsStayInOrderAndQueriesOutsideAreRefused) {
    const FlowFrame frame = indexFlow();
    provider->onTrackingDataUpdated(&frame);
    provider->load(Resources::LoadHint::OnAcquire);
    const std::vector<float> values = texels();
    ASSERT_EQ(values.size(), static_cast<std::size_t>(GRID_WIDTH * GRID_HEIGHT * 2));
    // Picks the vertical channel, which holds row / 90. For row 89, column 3 the index is (89 *
    // 160 + 3) * 2 + 1 = 28487, and the value there is 89 / 90.
    const auto texel = [&](int r, int c) { return values[static_cast<std::size_t>(r * GRID_WIDTH + c) * 2 + 1]; };
    EXPECT_FLOAT_EQ(texel(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(texel(GRID_HEIGHT - 1, 3), static_cast<float>(GRID_HEIGHT - 1) / GRID_HEIGHT);

    // A point maps to x * width: (0.5 + 0.25 / 160) * 160 = 80.25, a quarter of the way from
    // column 80 to column 81. As each column holds its own index, the interpolated flow is 80.25
    // too.
    const glm::vec2 between = provider->getFlowAt(0.5f + 0.25f / GRID_WIDTH, 0.5f);
    EXPECT_NEAR(between.x, GRID_WIDTH / 2 + 0.25f, 1e-3f);
    EXPECT_NEAR(between.y, GRID_HEIGHT / 2, 1e-3f);
    // Here x * width would be 160, one past the last column, so the query has to stop at cell
    // (159, 89).
    const glm::vec2 corner = provider->getFlowAt(1.0f, 1.0f);
    EXPECT_EQ(corner, glm::vec2(GRID_WIDTH - 1, GRID_HEIGHT - 1)) << "the last column and row";

    // Each point has one bad coordinate, one below the range and one above it, so both axes and
    // both limits are covered.
    for (const glm::vec2 point : {glm::vec2(-0.01f, 0.5f), glm::vec2(0.5f, 1.01f)})
        EXPECT_EQ(failureOf([&] { provider->getFlowAt(point.x, point.y); }),
                  "Valid value to query flow is 0.0f - 1.0f");
}

// A script's query point is one pair: a coordinate that is not finite sends both to 0, so the
// query is of the top-left corner, not of a point on the image's edge.
TEST_F(OpticalFlowTextureTest, AScriptPointWithACoordinateThatIsNotFiniteIsTheOrigin) {
    const FlowFrame frame = indexFlow();
    provider->onTrackingDataUpdated(&frame);
    // The lambda holds its own shared pointer, so the provider lives as long as the script
    // function does, even after TearDown has reset the fixture's pointer.
    auto shared = provider;
    scene->getScriptManager()->getBinder().addNativeFunction(
        "flow", [shared] { return shared; }, Infrastructure::VisibilityLevel::PUBLIC);
    // Were just the bad coordinate zeroed, "NaN, 0.5" would give 0,45 and "0.5, Infinity" would
    // give 80,0; the result 0,0 shows that both are. The last case shows that finite points pass
    // through unchanged.
    const struct {
        const char* arguments;
        const char* flow;
    } CASES[] = {
        {"NaN, 0.5", "0,0"},
        {"0.5, Infinity", "0,0"},
        {"-Infinity, NaN", "0,0"},
        {"1, 1", "159,89"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Testing::evalScript(*scene, std::string("(function(){ var f = flow().getFlowAt(") + c.arguments +
                                                  "); return f.x + ',' + f.y; })()"),
                  c.flow);
    }
    // A string is refused while the arguments are read, before queryPoint could turn it into the
    // origin.
    EXPECT_EQ(Testing::evalScript(*scene, "flow().getFlowAt('a', 0.5)"), "ERROR: Argument 0: Value is not a number");
}

TEST_F(OpticalFlowTextureTest, ClearDropsTheFlowForGoodAndAsksForOpticalFlowAlone) {
    const FlowFrame frame(uniform(16.0f), uniform(0.0f));
    provider->onTrackingDataUpdated(&frame);
    provider->load(Resources::LoadHint::OnAcquire);
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    ASSERT_EQ(provider->getTrackingRequirement(), 0x200020u);
    // Kept to show below that clear leaves the very same texture in place, not an equal one.
    BV::Graphics::INativeTexture* uploaded = provider->acquireInternal();
    provider->clear();
    EXPECT_EQ(provider->getTrackingRequirement(), 0x200000u) << "compensation was on";
    // Only the flow goes: the last texture is still handed out until the next load.
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider->acquireInternal(), uploaded);
    EXPECT_EQ(provider->getWidth(), static_cast<std::uint32_t>(GRID_WIDTH));

    // Afterwards it behaves as without flow, whatever arrives.
    BV::TrackingParameters parameters;
    provider->updateTrackingParameters(parameters);
    // Without a flow provider this has no effect, as the requirement checked below still lacks
    // device motion.
    provider->setDeviceMotionCompensationEnabled(true);
    provider->onTrackingDataUpdated(&frame);
    // This load finds no flow and moves the status from Loaded to Loading, after which acquire
    // hands out no texture.
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    EXPECT_EQ(provider->acquire().resource, nullptr);
    EXPECT_EQ(provider->getTrackingRequirement(), 0x200000u);
    EXPECT_EQ(provider->getGlobalFlow(), glm::vec2(0.0f));
    EXPECT_EQ(provider->getFlowAt(0.5f, 0.5f), glm::vec2(0.0f));
    // Out-of-range points are still refused, because the range check does not depend on the flow
    // provider.
    EXPECT_EQ(failureOf([&] { provider->getFlowAt(2.0f, 0.5f); }), "Valid value to query flow is 0.0f - 1.0f");
}

TEST_F(OpticalFlowTextureTest, ThePluggedTypeIsMadeByNameAndBoundForScripts) {
    // Creation by name works once the library's start-up has registered the activator, so this
    // test also covers that registration.
    Serialization::Factory factory;
    std::unique_ptr<Serialization::ISerializable> made(
        factory.create<Serialization::ISerializable>("Provider.OpticalFlowTextureProvider", scene.get(), BV::uid()));
    const auto* made_ = dynamic_cast<OpticalFlowTextureProvider*>(made.get());
    ASSERT_NE(made_, nullptr);
    // Its own type name and those of its bases must all match, since isOfType passes unknown names
    // up the chain.
    for (const char* name : {"Provider", "ScriptObject", "TextureProvider", "Provider.OpticalFlowTextureProvider"})
        EXPECT_TRUE(made_->isOfType(name)) << name;
    EXPECT_FALSE(made_->isOfType("Provider.DepthTextureProvider"));
    EXPECT_EQ(pluggedScriptBinding("Resources::OpticalFlowTextureProvider"), &OpticalFlowTextureProvider::bindScript);
}

}  // namespace
