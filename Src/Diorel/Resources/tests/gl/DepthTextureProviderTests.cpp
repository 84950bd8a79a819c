// The depth texture provider on the GL back end (headless llvmpipe): depth frames written
// into the frame's depth tracker data the way the depth tracker does, the placeholder,
// frame selection, depth queries, the options handed to the tracker, the guided filter,
// the scene file and the script surface.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Rendering/Effects/DepthGuidedFilterGPU.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Resources::DepthTextureProvider;
using Resources::LoadStatus;
using Format = BV::Graphics::INativeTexture::Format;
using Strategy = BV::Tracking::Depth::TrackerParams::HoleFillingStrategy;

// Columns come first in glm, so this maps (x, y) to (x, 1 - y): a point at height 0.2 goes to 0.8.
const glm::mat3 FLIP(1, 0, 0, 0, -1, 0, 0, 1, 1);

// The least a tracking frame can be: no faces, no expressions, only the tracking data.
class DataFrame final : public Infrastructure::ITrackingFrame {
public:
    explicit DataFrame(const BV::TrackingData& data) : data_(data) {}
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    const BV::TrackingData* getTrackingData() const override { return &data_; }

private:
    // A reference, not a copy, so the fixture's data must outlive the frame, and later changes to
    // it show through a frame already handed out.
    const BV::TrackingData& data_;
};

// Gives the message of an engine exception as text, or "no failure", so that expected errors can
// be compared exactly. Other exception types are not caught.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& error) {
        return error.what();
    }
    return "no failure";
}

// rows × cols floats, value = 10·row + col, so a read names its texel.
cv::Mat numberedDepth(int rows, int cols) {
    // Rows come first in OpenCV. The value names one texel only while there are fewer than 11
    // columns; row 2, column 1 holds 21.
    cv::Mat depth(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            depth.at<float>(y, x) = static_cast<float>(10 * y + x);
    return depth;
}

// Holds a scene with a camera picture, one provider and the tracking data of the current frame. A
// test fills a depth slot through depthData and then calls deliver, which stands in for one
// tracking step.
class DepthTextureProviderTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // A skipped base SetUp returns only to here, so the scene stays null, which TearDown
        // allows for.
        if (IsSkipped())
            return;
        scene = Testing::makeScene(25);
        provider = std::make_shared<DepthTextureProvider>(scene.get());
        // Needed for any test that expects Loaded: without a camera picture the provider reports
        // Idle.
        showCamera();
    }
    void TearDown() override {
        // The tracking system was handed a plain pointer to the frame, so it lets go before the
        // frame is destroyed further down.
        if (scene)
            scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        // The provider was built with a plain pointer to the scene, so it goes first.
        provider.reset();
        scene.reset();
        // The depth textures and the camera picture go before the GL context.
        frame.reset();
        data.depthTrackerData.reset();
        data.imageProcessingConfig.reset();
        camera.reset();
        EffectsTest::TearDown();
    }
    void showCamera() {
        // A plain grey 8 x 8 picture, 64 pixels in all. It also serves as the guide in the filter
        // test.
        camera = texture(8, 8, std::vector<Pixel>(64, Pixel{200, 200, 200, 255}));
        scene->updateCameraAndBackgroundTexture(std::make_shared<BV::TextureWithTransform>(camera, FLIP), nullptr);
    }
    // The data of a frame; `index` and `stereo` go into its configuration.
    BV::TrackingData& depthData(std::uint64_t index = 0, std::int32_t stereo = -1) {
        // Index 0 selects the left slot and 1 the right one. Stereo mode -1 leaves that choice to
        // the index, while 0 stacks both slots into one texture.
        auto config = std::make_shared<BV::ImageProcessingConfig>();
        config->frameIndex = index;
        config->stereoMode = stereo;
        data.imageProcessingConfig = config;
        // Replaces the whole tracker data, so no image or texture of the previous frame is left in
        // the slots. Whatever the provider still shows after this, it must hold itself.
        data.depthTrackerData = std::make_unique<BV::Tracking::Depth::TrackerData>();
        // Marked available although both slots are still empty. A test that fills none gets a
        // frame that promises depth but has no image.
        data.depthTrackerData->isDataAvailable = true;
        return data;
    }
    // Hands the frame to the scene (for the queries) and to the provider.
    void deliver() {
        frame = std::make_unique<DataFrame>(data);
        // Both calls are needed: getDepthValue and getScale read the frame kept by the scene,
        // while the texture changes through the provider's own callback.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(frame.get());
        provider->onTrackingDataUpdated(frame.get());
    }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<DepthTextureProvider> provider;
    std::shared_ptr<BV::Graphics::INativeTexture> camera;
    // Declared before the frame that refers to it, so it is also destroyed after it.
    BV::TrackingData data;
    std::unique_ptr<DataFrame> frame;
};

TEST_F(DepthTextureProviderTest, StartsIdleThenShowsOneWhiteTexelUntilDepthArrives) {
    EXPECT_EQ(provider->getTrackingRequirement(), 0xAu);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    EXPECT_TRUE(provider->isOfType("Provider.DepthTextureProvider"));
    EXPECT_TRUE(provider->isOfType("TextureProvider"));

    // A null frame is accepted and is enough to create the placeholder. Before it there is no
    // texture at all.
    provider->onTrackingDataUpdated(nullptr);
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    BV::Graphics::INativeTexture* placeholder = provider->acquireInternal();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(provider->getWidth(), 1u);
    EXPECT_EQ(provider->getHeight(), 1u);
    EXPECT_EQ(provider->getColorspace(), Format::RGBA8);
    // The placeholder has the identity transform, unlike a depth texture, which is flipped.
    EXPECT_EQ(provider->getTransform(), glm::mat3(1.0f));
    EXPECT_EQ(placeholder->getMipmapMode(), BV::Graphics::INativeTexture::MipmapMode::None);
    // Wrapped without ownership, because read takes a shared pointer and the provider keeps the
    // texture.
    EXPECT_EQ(read(std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), placeholder)),
              std::vector<Pixel>{Pixel({255, 255, 255, 255})});

    // A frame with depth data but an empty slot keeps the placeholder.
    depthData();
    deliver();
    // The same address as before: the placeholder is kept, not made again for each empty frame.
    EXPECT_EQ(provider->acquireInternal(), placeholder);

    // Without a camera picture the provider reports Idle whatever it holds.
    scene->updateCameraAndBackgroundTexture(nullptr, nullptr);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
}

TEST_F(DepthTextureProviderTest, ASingleFrameBecomesItsFlippedHalfFloatTextureAndStaysWithoutNewDepth) {
    // Four rows of three values, so the texture is 3 wide and 4 high. Unequal sides would reveal
    // swapped dimensions.
    depthData().depthTrackerData->leftDepth.depthImage = numberedDepth(4, 3);
    deliver();
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    BV::Graphics::INativeTexture* shown = provider->acquireInternal();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getWidth(), 3u);
    EXPECT_EQ(shown->getHeight(), 4u);
    EXPECT_EQ(provider->getWidth(), 3u);
    EXPECT_EQ(provider->getColorspace(), shown->getFormat());
    EXPECT_EQ(provider->getTransform(), FLIP);
    // The test set only the image. Delivering the frame fills in the slot's texture, and the
    // provider shows that same object.
    EXPECT_EQ(shown, data.depthTrackerData->leftDepth.depthTexture->texture.get()) << "shared, not copied";

    // The next frame without depth keeps the last texture and its transform.
    depthData();
    deliver();
    EXPECT_EQ(provider->acquireInternal(), shown);
    EXPECT_EQ(provider->getTransform(), FLIP);
}

TEST_F(DepthTextureProviderTest, TheConfigurationSelectsTheFrameOrTheStackedPair) {
    // Index 1 selects the right slot. The two images differ in width, 3 against 5, so the width
    // tells which one was used.
    auto& depth = *depthData(1).depthTrackerData;
    depth.leftDepth.depthImage = numberedDepth(4, 3);
    depth.rightDepth.depthImage = numberedDepth(2, 5);
    deliver();
    ASSERT_NE(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->acquireInternal()->getWidth(), 5u) << "slot 1";
    // In 2 rows of 5, the point (0.5, 0.5) falls in column 2 (2.5 cut down) and row 1, which holds
    // 12. The query follows the same index as the texture.
    EXPECT_FLOAT_EQ(provider->getDepthValue({0.5f, 0.5f}), 12.0f);

    auto& stereo = *depthData(0, 0).depthTrackerData;
    stereo.leftDepth.depthImage = numberedDepth(2, 3);
    stereo.rightDepth.depthImage = numberedDepth(2, 3);
    deliver();
    ASSERT_NE(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->acquireInternal()->getWidth(), 3u);
    // The two heights add up, 2 + 2 = 4, while the width stays 3.
    EXPECT_EQ(provider->acquireInternal()->getHeight(), 4u) << "left above right";

    // A pair of different widths stacks into no texture: the last one stays.
    BV::Graphics::INativeTexture* stacked = provider->acquireInternal();
    // Widths 3 and 4 cannot be stacked. This is no error; the provider goes on showing the
    // previous pair.
    auto& uneven = *depthData(0, 0).depthTrackerData;
    uneven.leftDepth.depthImage = numberedDepth(2, 3);
    uneven.rightDepth.depthImage = numberedDepth(2, 4);
    deliver();
    EXPECT_EQ(provider->acquireInternal(), stacked);

    depthData(2).depthTrackerData->leftDepth.depthImage = numberedDepth(2, 2);
    // The steps of deliver are written out here because its last one would throw outside
    // failureOf. Handing index 2 to the scene does not fail by itself.
    frame = std::make_unique<DataFrame>(data);
    scene->getSystem<Infrastructure::TrackingSystem>()->update(frame.get());
    // Each of the three calls has to refuse the index, since the two queries read the scene's
    // frame without passing through the callback.
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { provider->onTrackingDataUpdated(frame.get()); }, [&] { provider->getScale(); },
             [&] {
                 provider->getDepthValue({0.1f, 0.1f});
             }})
        EXPECT_EQ(failureOf(call), "Depth frame index must be 0 or 1");
}

TEST_F(DepthTextureProviderTest, DepthQueriesReadTheScenesFrameInsideTheUnitSquare) {
    // With no frame yet, a query answers -1 and does not throw, and the scale counts as 1.
    EXPECT_FLOAT_EQ(provider->getDepthValue({0.5f, 0.5f}), -1.0f);
    EXPECT_FLOAT_EQ(provider->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(provider->getDepthToDisparityNumerator(), 10.0f);

    auto& frame0 = depthData().depthTrackerData->leftDepth;
    frame0.depthImage = numberedDepth(4, 3);
    // The scale multiplies the values read: the texel holding 21 is reported as 2.1.
    frame0.depthScale = 0.1f;
    deliver();
    struct Case {
        glm::vec2 point;
        // Usable as a marker because the depths expected here are not negative and "no depth" is
        // -1.
        float depth;  // -2: refused
    };
    // The point is multiplied by the size and cut down. In 3 columns and 4 rows, 0.999 gives
    // column 2 and row 3, so 32 x 0.1 = 3.2. At 1.0 the column would be 3, one past the end, which
    // is why the upper bound is excluded.
    const Case cases[] = {{{0.5f, 0.5f}, 2.1f},  // row 2, column 1
                          {{0.0f, 0.0f}, 0.0f},    {{0.999f, 0.999f}, 3.2f}, {{1.0f, 0.5f}, -2.0f},
                          {{-0.01f, 0.5f}, -2.0f}, {{0.5f, 1.0f}, -2.0f}};
    for (const Case& c : cases) {
        if (c.depth == -2.0f) {
            EXPECT_EQ(failureOf([&] { provider->getDepthValue(c.point); }),
                      "Point.x or Point.y for indexing depth should be in range [0; 1)")
                << c.point.x << ", " << c.point.y;
        } else {
            EXPECT_FLOAT_EQ(provider->getDepthValue(c.point), c.depth) << c.point.x << ", " << c.point.y;
        }
    }
    EXPECT_FLOAT_EQ(provider->getScale(), 0.1f);
    // The numerator moves against the scale: 10 at scale 1 and 100 at scale 0.1, so it is 10
    // divided by the scale in both cases.
    EXPECT_FLOAT_EQ(provider->getDepthToDisparityNumerator(), 100.0f);
}

TEST_F(DepthTextureProviderTest, OptionsAndTheModelReachTheDepthParameters) {
    // The provider hands out its own options object, so what is set through this pointer reaches
    // the tracker without being handed back.
    auto options = provider->getDepthProcessingOptions();
    EXPECT_EQ(options->holeFillingStrategy, Strategy::MinimumInWindow);
    EXPECT_EQ(options->holeReplacementValue, 1000.0f);
    // Each value differs from what was there before, so a field that is not passed on shows up
    // below.
    options->holeFillingStrategy = Strategy::FixedValue;
    options->holeReplacementValue = 7.5f;
    options->alignFrontFacingDepthToImage = true;
    options->cropDepthToImage = true;
    options->forceNormalizeDepth = true;
    provider->setDilatedDepthEnabled(true);

    // New parameters for each of the three calls, so nothing written for one model state can be
    // mistaken for the result of the next.
    BV::TrackingParameters parameters;
    provider->updateTrackingParameters(parameters);
    const auto& depth = *parameters.depthParameters;
    EXPECT_EQ(depth.source, BV::Tracking::Depth::TrackerParams::Source::Platform) << "no model: untouched";
    EXPECT_TRUE(depth.modelPath.empty());
    EXPECT_FALSE(depth.depthTextureRequired);
    EXPECT_EQ(depth.holeFillingStrategy, Strategy::FixedValue);
    EXPECT_EQ(depth.holeReplacementValue, 7.5f);
    EXPECT_TRUE(depth.alignFrontFacingDepthToImage);
    EXPECT_TRUE(depth.cropDepthToImage);
    // This is where forceNormalizeDepth arrives; the tracker's parameter has a different name.
    EXPECT_TRUE(depth.scaleDepthValues);
    EXPECT_TRUE(depth.dilatedDepthEnabled);

    QuorTesting::TempFolder folder;
    // The content does not matter, because the test only follows the path of the file and never
    // loads it as a model.
    folder.write("depth.pb", "model");
    auto asset = std::make_shared<Primitives::BinAsset>(
        scene.get(), std::make_shared<Resources::BinFileProvider>(
                         scene.get(), BV::IO::FileInfo("depth.pb", folder.path() + "/",
                                                       Serialization::FileLocation::LENS_RELATIVE)));
    provider->setModelBinAsset(asset);
    ASSERT_NE(provider->getModel(), nullptr);
    BV::TrackingParameters withModel;
    provider->updateTrackingParameters(withModel);
    EXPECT_EQ(withModel.depthParameters->source, BV::Tracking::Depth::TrackerParams::Source::Model);
    // Compared as paths, not as strings, so that the way the separators are written does not
    // matter.
    EXPECT_EQ(std::filesystem::path(withModel.depthParameters->modelPath),
              std::filesystem::path(folder.path()) / "depth.pb");
    // It was false without a model, so setting one also asks the tracker for a depth texture.
    EXPECT_TRUE(withModel.depthParameters->depthTextureRequired);

    // A null asset takes the model away, and the source goes back to Platform with an empty path.
    provider->setModelBinAsset(nullptr);
    EXPECT_EQ(provider->getModel(), nullptr);
    BV::TrackingParameters cleared;
    provider->updateTrackingParameters(cleared);
    EXPECT_EQ(cleared.depthParameters->source, BV::Tracking::Depth::TrackerParams::Source::Platform);
    EXPECT_TRUE(cleared.depthParameters->modelPath.empty());
}

// Every tracking update marks the provider active, whether or not depth arrived.
TEST_F(DepthTextureProviderTest, EachTrackingUpdateMarksItActive) {
    // A size query before any tracking results asks for the texture, as any acquire does.
    for (int i = 0; i < 3; ++i) {
        // Several frames pass without touching the provider, so that its earlier activity no
        // longer counts as the last frame.
        scene->getTime()->nextUpdateFrame();
        scene->getTime()->nextRenderFrame();
    }
    // Must come before the size query, which marks the provider active itself. The width is 0
    // because there is no texture yet.
    EXPECT_FALSE(provider->wasActiveOnLastFrame());
    EXPECT_EQ(provider->getWidth(), 0u);
    EXPECT_TRUE(provider->wasActiveOnLastFrame());
    for (bool withDepth : {false, true}) {
        for (int i = 0; i < 3; ++i) {
            scene->getTime()->nextUpdateFrame();
            scene->getTime()->nextRenderFrame();
        }
        // Also shows that the activity of the previous round has worn off, so the check after the
        // update proves something new.
        EXPECT_FALSE(provider->wasActiveOnLastFrame()) << withDepth;
        if (withDepth) {
            depthData().depthTrackerData->leftDepth.depthImage = numberedDepth(2, 2);
            deliver();
        } else {
            provider->onTrackingDataUpdated(nullptr);
        }
        EXPECT_TRUE(provider->wasActiveOnLastFrame()) << withDepth;
    }
}

TEST_F(DepthTextureProviderTest, TheGuidedFilterReplacesTheTextureUntilTheNextDepthFrame) {
    // Each row runs from 100 to 170 in steps of 10, at the same 8 x 8 size as the camera picture.
    cv::Mat ramp(8, 8, CV_32F);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ramp.at<float>(y, x) = 100.0f + 10.0f * static_cast<float>(x);
    depthData().depthTrackerData->leftDepth.depthImage = ramp;
    deliver();
    BV::Graphics::INativeTexture* depth = provider->acquireInternal();
    ASSERT_NE(depth, nullptr);

    // The filter runs in render, not when depth arrives. While the option is off, render neither
    // creates it nor changes the texture.
    provider->render(*renderer);
    EXPECT_FALSE(provider->hasGuidedFilter()) << "off by default";
    EXPECT_EQ(provider->acquireInternal(), depth);

    provider->getDepthProcessingOptions()->guidedFilterEnabled = true;
    provider->render(*renderer);
    EXPECT_TRUE(provider->hasGuidedFilter());
    BV::Graphics::INativeTexture* filtered = provider->acquireInternal();
    ASSERT_NE(filtered, nullptr);
    // The filtered result is a texture of its own. Depth and guide are both 8 wide, so the size
    // alone would not show that the filter ran.
    EXPECT_NE(filtered, depth);
    EXPECT_EQ(filtered->getWidth(), camera->getWidth()) << "at the guide's size";
    // The transform changes along with the texture, from the flip to the identity, so the two have
    // to be read together.
    EXPECT_EQ(provider->getTransform(), glm::mat3(1.0f));

    // Without new depth the filtered texture is kept, not filtered again.
    const std::uint32_t passes = Rendering::DepthGuidedFilterGPU::passCount();
    provider->render(*renderer);
    EXPECT_EQ(Rendering::DepthGuidedFilterGPU::passCount(), passes);
    EXPECT_EQ(provider->acquireInternal(), filtered);

    // Turning the option off drops the filter at the next render, but the unfiltered depth does
    // not come back by itself.
    provider->getDepthProcessingOptions()->guidedFilterEnabled = false;
    provider->render(*renderer);
    EXPECT_FALSE(provider->hasGuidedFilter());
    EXPECT_EQ(provider->acquireInternal(), filtered) << "the last texture stays";

    // The same frame again: its slot still holds the texture made the first time, so the address
    // and the flip are those from before the filter.
    deliver();
    EXPECT_EQ(provider->acquireInternal(), depth);
    EXPECT_EQ(provider->getTransform(), FLIP);
}

TEST_F(DepthTextureProviderTest, TheSceneFileKeepsTheTwoFlagsAndScriptsSeeTheOptions) {
    provider->getDepthProcessingOptions()->guidedFilterEnabled = true;
    provider->getDepthProcessingOptions()->forceNormalizeDepth = true;
    // Set to true so that it can be seen to get lost: the scene file does not keep it, and the
    // copy below has the default false.
    provider->getDepthProcessingOptions()->cropDepthToImage = true;
    Serialization::BinarySerializer writer;
    writer.begin("p");
    provider->write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    reader.begin("p");
    // The reader creates the object from the record itself, so this also covers that the
    // provider's type can be found by its name.
    auto copy = std::dynamic_pointer_cast<DepthTextureProvider>(reader.deserializeSerializable(nullptr));
    ASSERT_NE(copy, nullptr);
    const auto& options = *copy->getDepthProcessingOptions();
    EXPECT_TRUE(options.guidedFilterEnabled);
    EXPECT_TRUE(options.forceNormalizeDepth);
    EXPECT_FALSE(options.cropDepthToImage);
    // The hole filling options were not changed before writing, so the copy shows the usual
    // defaults.
    EXPECT_EQ(options.holeFillingStrategy, Strategy::MinimumInWindow);
    EXPECT_EQ(options.holeReplacementValue, 1000.0f);

    duk_context* c = scene->getScriptManager()->getEngine()->getContext();
    // Pushes the provider onto the script engine's stack; the next call takes it off again and
    // makes it the global "depth".
    dukglue::detail::Pusher<std::shared_ptr<DepthTextureProvider>>::push(c, provider);
    duk_put_global_string(c, "depth");
    // No depth was delivered in this test, so a valid point gives -1. A point outside the range is
    // refused even then.
    EXPECT_EQ(Testing::evalScript(*scene, "depth.getDepth(new vec2(0.5, 0.5))"), "-1");
    EXPECT_EQ(Testing::evalScript(*scene, "depth.getDepth(new vec2(1, 0.5))"),
              "ERROR: Point.x or Point.y for indexing depth should be in range [0; 1)");
    EXPECT_EQ(Testing::evalScript(*scene, "depth.getDepthToDisparityNumerator()"), "10");
    EXPECT_EQ(Testing::evalScript(*scene,
                                  "depth.depthProcessingOptions.holeFillingStrategy == "
                                  "DepthProcessingOptions.HoleFillingStrategy.MinimumInWindow"),
              "true");
    EXPECT_EQ(Testing::evalScript(*scene,
                                  "(depth.depthProcessingOptions.holeReplacementValue = 5, "
                                  "depth.depthProcessingOptions.holeReplacementValue)"),
              "5");
    // The script's options are the provider's own object and not a copy, so the 5 set by the
    // script is seen here.
    EXPECT_EQ(provider->getDepthProcessingOptions()->holeReplacementValue, 5.0f);
    EXPECT_EQ(Testing::evalScript(*scene, "(depth.dilatedDepthEnabled = true, depth.dilatedDepthEnabled)"), "true");
    // Only the reference is read-only. The fields behind it can be set, as the assignment above
    // shows.
    EXPECT_EQ(Testing::evalScript(*scene, "depth.depthProcessingOptions = null"), "ERROR: Property is read-only");
    EXPECT_EQ(Testing::evalScript(*scene, "depth.isOfType('TextureProvider')"), "true");
    // The options answer to their own type name in isOfType, while getTypeName gives the general
    // script object name, so the two cannot replace each other.
    EXPECT_EQ(Testing::evalScript(*scene,
                                  "depth.depthProcessingOptions.isOfType('DepthProcessingOptions') + ' ' + "
                                  "depth.depthProcessingOptions.getTypeName()"),
              "true ScriptObject.ScriptObject");
}

}  // namespace
