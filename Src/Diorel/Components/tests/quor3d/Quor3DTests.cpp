// The 3D photo: depth normalisation, the capture of the first frame with depth,
// the layers of each strategy on the GL back end, the scene file and the script
// interface.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Components/Capture/Quor3D.h"
#include "Src/Diorel/Components/Capture/Quor3DCapture.h"
#include "Src/Diorel/Components/Capture/Quor3DStrategies.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/engine/LogCapture.h"

namespace BV::Diorel::Components {
namespace {

using Quor3DCapture::normalizeDepth;

// Runs the action and turns the exception it throws into its message. A call that throws nothing
// falls through to the last return, so a comparison with an expected message also fails when there
// was no exception. What does not derive from std::exception passes through and ends the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(Quor3DNormalizeDepth, ScalesTheFifthPercentileTo100AndClampsTo10And1000) {
    // 100 samples: the 5th percentile (element 5 after sorting) is 3.
    cv::Mat_<float> depth(10, 10, 3.0f);
    // Sorted, the samples start 0.2, 0.3, 3, 3, 3, 3, so element 5 is 3 and the scale is 100 / 3.
    // Depth 0.3 lands on the near limit 10, 0.2 would be 6.7 and is clamped up to it; 30 lands on
    // the far limit 1000, 40 would be 1333 and is clamped down.
    depth(0, 0) = 0.3f;
    depth(0, 1) = 0.2f;
    depth(0, 2) = 30.0f;
    depth(0, 3) = 40.0f;
    const auto normalized = normalizeDepth(depth);
    EXPECT_EQ(normalized.minDepth, 10.0f);
    EXPECT_EQ(normalized.maxDepth, 1000.0f);
    EXPECT_EQ(normalized.pivotDistance, 100.0f);
    struct Case {
        int column;
        float s;
    };
    // The result s runs from 1 at depth 10 to 0 at depth 1000. Column 5 holds an ordinary 3, which
    // scales to 100 and gives (1000 - 100) / (99 * 100) = 0.0909.
    for (const Case c : {Case{0, 1.0f}, Case{1, 1.0f}, Case{2, 0.0f}, Case{3, 0.0f}, Case{5, 0.0909091f}})
        EXPECT_NEAR(normalized.depth(0, c.column), c.s, 1e-6f) << c.column;
    // 1 / Z is linear in s between the limits: s = 0.0909 is depth 100.
    const float s = normalized.depth(0, 5);
    // With s = 0.0909 the inverse depth is 0.00909 + 0.00091 = 0.01, which is depth 100 again.
    EXPECT_NEAR(1.0f / (s / 10.0f + (1.0f - s) / 1000.0f), 100.0f, 1e-3f);

    // A single pixel is its own percentile, so its depth maps to 100 whatever its value.
    const auto single = normalizeDepth(cv::Mat_<float>(1, 1, 7.0f));
    EXPECT_NEAR(single.depth(0, 0), 0.0909091f, 1e-6f);
}

TEST(Quor3DNormalizeDepth, HolesCountInThePercentileUnlessItIsNoDepth_HolesMapFar) {
    // 100 pixels of depth 4 but for `zeros` zero holes, then two of 1 and one of 2.
    auto map = [](int zeros, bool withNaN) {
        // The matrix owns its 100 floats in one block, so row 0's pointer reaches all of them and
        // index i is row i / 10, column i % 10.
        cv::Mat_<float> depth(10, 10, 4.0f);
        float* pixels = depth[0];
        std::fill(pixels, pixels + zeros, 0.0f);
        pixels[zeros] = pixels[zeros + 1] = 1.0f;
        pixels[zeros + 2] = 2.0f;
        if (withNaN) {
            // The last two pixels are overwritten, which leaves 95 measured pixels beside the 3
            // zeros: one value that cannot be ordered and one that is positive but not finite.
            pixels[98] = std::nanf("");
            pixels[99] = std::numeric_limits<float>::infinity();
        }
        return depth;
    };
    struct Case {
        const char* name;
        int zeros;
        bool withNaN;
        float percentile;  // the depth that maps to 100
    };
    // With 3 zeros the sorted pixels start 0, 0, 0, 1, 1, 2, so element 5 is 2. Without the holes
    // they start 1, 1, 2, 4, 4, and a twentieth of 97, 95 or 90 pixels all round down to element
    // 4, which is 4.
    const Case cases[] = {
        // Element 5 of all pixels, holes included; the measured pixels alone would give 4.
        {"few holes", 3, false, 2.0f},
        // Element 5 of all pixels is a hole: element 4 of the 90 measured ones.
        {"holes in 10 %", 10, false, 4.0f},
        // A NaN leaves no order to take a percentile in: element 4 of the 95 measured ones.
        {"a NaN", 3, true, 4.0f},
    };
    for (const Case& c : cases) {
        const cv::Mat_<float> depth = map(c.zeros, c.withNaN);
        cv::Mat_<float> expected(depth.size());
        for (int i = 0; i < 100; ++i) {
            const float value = depth(i / 10, i % 10);
            // For percentile 2 a depth of 4 becomes 200 and s = 800 / 19800 = 0.0404; a depth of 1
            // becomes 50 and s = 950 / 4950 = 0.192.
            const float x = std::clamp(value * 100.0f / c.percentile, 10.0f, 1000.0f);
            // Solving 1 / x = s / 10 + (1 - s) / 1000 for s gives (1000 - x) / (99 * x). Holes
            // need their own branch: a zero would be clamped to 10 and come out as the nearest
            // depth, 1, instead of the farthest, 0.
            expected(i / 10, i % 10) = value > 0.0f && std::isfinite(value) ? (1000.0f - x) / (99.0f * x) : 0.0f;
        }
        EXPECT_LT(cv::norm(normalizeDepth(depth).depth, expected, cv::NORM_INF), 1e-6) << c.name;
    }
    // Pixel 5 holds the 2 that follows three zeros and two ones. It is the percentile itself, so
    // it has to land on depth 100.
    EXPECT_NEAR(normalizeDepth(map(3, false)).depth(0, 5), 0.0909091f, 1e-6f);

    // An empty map has to fail as well; the wording of that error is left open here, unlike that
    // of the maps below.
    EXPECT_NE(failureOf([] { normalizeDepth(cv::Mat_<float>()); }), "");
    // Each map consists of one kind of hole: zero, negative, NaN and infinite depths all count as
    // not measured, so no percentile is left to fall back on.
    for (const float hole : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(failureOf([&] { normalizeDepth(cv::Mat_<float>(3, 3, hole)); }),
                  "Quor3D: the depth map has no positive depth")
            << hole;
}

TEST(Quor3DRecords, DefaultsOfTheParametersStrategiesAndLayers) {
    const Quor3D::DozorIdovozParams params;
    EXPECT_FLOAT_EQ(params.getFocusRegionSize(), 0.4f);
    EXPECT_EQ(params.getTargetPixelMovement(), 20);
    EXPECT_EQ(static_cast<int>(params.getCameraPathMode()), 0);
    EXPECT_EQ(static_cast<int>(params.getMeshExperiment()), 0);

    const Quor3D::Layer layer;
    // A layer refers to its image, depth map and mesh weakly. A new one has none of them, so a
    // caller has to test for expiry before it locks.
    EXPECT_TRUE(layer.getImage().expired());
    EXPECT_TRUE(layer.getDepthmap().expired());
    EXPECT_TRUE(layer.getMesh().expired());
    EXPECT_TRUE(layer.isOfType("Layer") && layer.isOfType("ScriptObject") && !layer.isOfType("Component"));

    const auto layered = LayeredStrategyImpl::builderParams();
    EXPECT_FLOAT_EQ(layered.discontinuityThreshold, 0.01f);
    EXPECT_EQ(layered.downscaleLevels, 3);
    EXPECT_EQ(layered.filterSize, 9);
    EXPECT_EQ(layered.growIterations, 50);
    EXPECT_FLOAT_EQ(layered.borderFraction, 0.3f);

    std::vector<std::unique_ptr<Quor3D::StrategyImpl>> strategies;
    strategies.push_back(std::make_unique<BasicStrategyImpl>());
    strategies.push_back(std::make_unique<RoamStrategyImpl>());
    strategies.push_back(std::make_unique<LayeredStrategyImpl>());
    // This strategy takes its parameters from outside as a shared object; the other three are
    // built without arguments.
    strategies.push_back(std::make_unique<DozorIdovozStrategyImpl>(std::make_shared<Quor3D::DozorIdovozParams>()));
    for (const auto& strategy : strategies) {
        EXPECT_EQ(strategy->getTrackingRequirement(), 10u);
        EXPECT_FALSE(strategy->ready);
        EXPECT_EQ(strategy->pivotDistance, 1.0f);
        // Building before a capture has to throw before anything is appended, so the caller's list
        // stays empty instead of holding a half-made layer.
        std::vector<std::shared_ptr<Quor3D::Layer>> layers;
        EXPECT_EQ(failureOf([&] { strategy->buildAssets(nullptr, layers); }), "Not ready to build assets");
        EXPECT_TRUE(layers.empty());
    }
}

// A plane at depth 6 with a box at depth 2 in its middle, 64 x 48, its camera's focal
// length 64 pixels.
cv::Mat_<float> planeWithBox() {
    cv::Mat_<float> depth(48, 64, 6.0f);
    // The box covers 16 * 16 = 256 of 3072 pixels, about 8 %, so the 5th percentile falls inside
    // it. Its depth 2 therefore scales to 100 and the plane's 6 to 300, the two numbers the tests
    // below expect. A box under 5 % would make the plane the reference instead.
    depth(cv::Rect(24, 16, 16, 16)).setTo(2.0f);
    return depth;
}

// Wraps a depth image as one tracking update from the front camera, stored in leftDepth. The
// cv::Mat assignment shares the pixels with the argument and copies none. Callers that pass the
// result's get() straight on rely on the temporary living until the end of that statement.
std::unique_ptr<TrackingData> depthData(const cv::Mat& depth) {
    auto data = std::make_unique<TrackingData>();
    data->depthTrackerData = std::make_unique<Tracking::Depth::TrackerData>();
    auto& frame = data->depthTrackerData->leftDepth;
    frame.depthImage = depth;
    frame.cameraInfo = CameraInfo(BV::CameraType::Front, 64.0f, CameraSize{64, 48}, RectTransform{});
    return data;
}

// Gives each test a lens whose scene has a camera picture of a chosen size. The lens is optional
// because it must be made after the base class has set up GL and go before that is torn down, and
// a plain member would miss both moments.
class Quor3DTest : public BV::Testing::EffectsTest {
protected:
    // The scene's textures go while the GL context is still there.
    void TearDown() override {
        lens.reset();
        EffectsTest::TearDown();
    }
    Scene& open(int width = 64, int height = 48) {
        // Made after the GL set-up, like the host's effects.
        if (!lens)
            lens.emplace();
        // Opens the lens at level 25, the level at which scripts see the component; the last
        // script test opens it at 50 to show the difference.
        Scene& scene = lens->open(nullptr, 25);
        // Large pictures stay uninitialised, but for one of 2048 x 100 whose drawn copy is read.
        std::vector<BV::Testing::Pixel> pixels;
        // The product lets 2048 * 100 = 204800 pixels through and stops 1920 * 1080. When the
        // vector stays empty, the texture gets its size but no content, so a test may read pixels
        // back from the filled sizes alone.
        if (width <= 64 || width * height <= 2048 * 100)
            pixels.assign(static_cast<std::size_t>(width * height), {200, 100, 50, 255});
        // The identity matrix hands the picture over without any crop, flip or rotation.
        scene.updateCameraAndBackgroundTexture(
            std::make_shared<TextureWithTransform>(
                texture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), pixels),
                glm::mat3(1.0f)),
            nullptr);
        return scene;
    }
    // The object's name matters: readPhoto() looks the component up under "photo" after a scene
    // has been written and read.
    std::shared_ptr<Quor3D> addPhoto(Scene& scene) {
        auto photo = std::make_shared<Quor3D>();
        scene.addSceneObject("photo")->addComponent(photo);
        return photo;
    }

    std::optional<Testing::StoreLens> lens;
};

TEST_F(Quor3DTest, CapturesTheFirstFrameWithDepthOnceAndBuildsItsLayersOnRequest) {
    Scene& scene = open();
    auto photo = addPhoto(scene);
    // The tracking requirement follows the request: 0 while idle, 10 from requestCapture() until a
    // usable frame arrives, then 0 again. Before a capture getLayers() answers with an empty list,
    // while getImage() throws.
    EXPECT_EQ(photo->getTrackingRequirement(), 0u);
    EXPECT_TRUE(photo->getLayers().empty());
    EXPECT_EQ(failureOf([&] { photo->getImage(); }), "No layers generated");

    photo->requestCapture();
    EXPECT_EQ(photo->getTrackingRequirement(), 10u);
    // Four updates without usable depth follow: no data at all, data without a depth tracker, an
    // empty depth image, and a frame that sits in rightDepth while leftDepth holds a default one.
    // None of them may use up the request or throw.
    photo->onTrackingData(nullptr);
    TrackingData noDepth;
    photo->onTrackingData(&noDepth);
    photo->onTrackingData(depthData(cv::Mat()).get());
    auto otherCamera = depthData(planeWithBox());
    std::swap(otherCamera->depthTrackerData->leftDepth, otherCamera->depthTrackerData->rightDepth);
    photo->onTrackingData(otherCamera.get());
    EXPECT_EQ(photo->getTrackingRequirement(), 10u) << "still pending";
    EXPECT_FALSE(photo->getStrategyImpl().ready);

    photo->onTrackingData(depthData(planeWithBox()).get());
    EXPECT_EQ(photo->getTrackingRequirement(), 0u);
    ASSERT_TRUE(photo->getStrategyImpl().ready);
    EXPECT_EQ(photo->getPivotDistance(), 100.0f);
    const auto& basic = dynamic_cast<const BasicStrategyImpl&>(photo->getStrategyImpl());
    // The focal length is kept relative to the picture: 64 / 64 across and 64 / 48 down.
    EXPECT_EQ(basic.focalLength, glm::vec2(1.0f, 64.0f / 48.0f));
    // The plane is at scaled depth 300, so s = 700 / 29700 = 0.0236.
    EXPECT_NEAR(basic.depth(0, 0), 700.0f / (99.0f * 300.0f), 1e-6f) << "the plane at three times the box";
    EXPECT_NEAR(basic.depth(20, 30), 0.0909091f, 1e-6f) << "the box is the 5th percentile";

    const auto layers = photo->getLayers();
    ASSERT_EQ(layers.size(), 1u);
    // The locked pointer is kept so that the later comparisons can show that the very same layer
    // object comes back.
    const auto layer = layers[0].lock();
    ASSERT_TRUE(layer);
    ASSERT_FALSE(layer->getImage().expired());
    EXPECT_EQ(layer->getImage().lock()->getWidth(), 64u);
    ASSERT_FALSE(layer->getDepthmap().expired());
    EXPECT_EQ(layer->getDepthmap().lock()->getHeight(), 48u);
    ASSERT_FALSE(layer->getMesh().expired());
    const auto mesh = layer->getMesh().lock()->getOrLoadMesh();
    ASSERT_TRUE(mesh);
    const auto positions = mesh->getVerticesForAttribute(Primitives::defaultPositionSemantic());
    // The basic mesh has one vertex per depth pixel with three floats each, so z is found at index
    // 2 and every third float after it.
    ASSERT_EQ(positions.size(), 64u * 48u * 3u);
    // In front of the camera (-z): the box at the scaled depth 100, the plane at 300.
    float nearest = 1e9f, farthest = 0.0f;
    for (std::size_t i = 2; i < positions.size(); i += 3) {
        nearest = std::min(nearest, -positions[i]);
        farthest = std::max(farthest, -positions[i]);
    }
    EXPECT_NEAR(nearest, 100.0f, 0.1f);
    EXPECT_NEAR(farthest, 300.0f, 0.3f);
    EXPECT_EQ(photo->getLayers()[0].lock(), layer) << "built once";
    EXPECT_EQ(photo->getMesh().lock(), layer->getMesh().lock());

    // A later capture reaches the strategy; the layers, once built, stay.
    photo->requestCapture();
    // Doubling gives depths 4 and 12. Their ratio is still 3, so normalisation removes the factor
    // and the stored values match those of the first capture.
    photo->onTrackingData(depthData(planeWithBox() * 2.0f).get());
    EXPECT_EQ(photo->getTrackingRequirement(), 0u);
    EXPECT_NEAR(basic.depth(0, 0), 700.0f / (99.0f * 300.0f), 1e-6f) << "the same shape, normalised";
    EXPECT_EQ(photo->getLayers()[0].lock(), layer);

    // A recapture that fails (holes alone, from a camera of another focal length) keeps
    // the earlier capture whole.
    auto holes = depthData(cv::Mat_<float>(48, 64, 0.0f));
    // With focal length 32 an adopted camera would read (0.5, 0.67). The check below thus notices
    // a capture that stores the camera before it finds the depth map unusable.
    holes->depthTrackerData->leftDepth.cameraInfo =
        CameraInfo(BV::CameraType::Front, 32.0f, CameraSize{64, 48}, RectTransform{});
    photo->requestCapture();
    // Whether the failed recapture throws is left open; what counts is the state afterwards.
    try {
        photo->onTrackingData(holes.get());
    } catch (const std::exception&) {
    }
    EXPECT_EQ(basic.focalLength, glm::vec2(1.0f, 64.0f / 48.0f));
    EXPECT_NEAR(basic.depth(0, 0), 700.0f / (99.0f * 300.0f), 1e-6f);
}

// Takes the same scene through the two other mesh-building strategies. The strategy is chosen
// before the capture, so the frame reaches the object that will build the layers.
TEST_F(Quor3DTest, RoamAndLayeredStrategiesBuildTheirLayers) {
    Scene& scene = open();
    auto photo = addPhoto(scene);
    photo->setStrategy(Quor3D::Strategy::Roam);
    photo->requestCapture();
    photo->onTrackingData(depthData(planeWithBox()).get());
    ASSERT_EQ(photo->getLayers().size(), 1u);
    const auto roamMesh = photo->getMesh().lock()->getOrLoadMesh();
    const auto roamPositions = roamMesh->getVerticesForAttribute(Primitives::defaultPositionSemantic());
    // The number of vertices is not fixed for this mesh, unlike the basic one, so the test asks
    // for some vertices and checks their range of depths. The tolerance is 1 % of each depth, ten
    // times that of the basic mesh.
    ASSERT_GT(roamPositions.size(), 0u);
    float nearest = 1e9f, farthest = 0.0f;
    for (std::size_t i = 2; i < roamPositions.size(); i += 3) {
        nearest = std::min(nearest, -roamPositions[i]);
        farthest = std::max(farthest, -roamPositions[i]);
    }
    EXPECT_NEAR(nearest, 100.0f, 1.0f) << "the box";
    EXPECT_NEAR(farthest, 300.0f, 3.0f) << "the plane";

    auto layered = addPhoto(scene);
    layered->setStrategy(Quor3D::Strategy::Layered);
    layered->requestCapture();
    layered->onTrackingData(depthData(planeWithBox()).get());
    // The cast to a reference throws when setStrategy() did not install the layered
    // implementation, which fails the test here.
    const auto& strategy = dynamic_cast<const LayeredStrategyImpl&>(layered->getStrategyImpl());
    EXPECT_FLOAT_EQ(strategy.cutThreshold, 0.01f);
    // The focal length across is 64 / 64 = 1, so the background's is 0.625. A shorter focal length
    // means a wider view than the picture itself has.
    EXPECT_FLOAT_EQ(strategy.focalLengthBackground.x, strategy.focalLength.x / 1.6f);
    EXPECT_EQ(strategy.minDepth, 10.0f);
    EXPECT_EQ(strategy.maxDepth, 1000.0f);
    const auto layers = layered->getLayers();
    // There are two layers here instead of one, and each needs its own image, depth map and mesh.
    ASSERT_EQ(layers.size(), 2u);
    for (const auto& layer : layers) {
        EXPECT_FALSE(layer.lock()->getImage().expired());
        EXPECT_FALSE(layer.lock()->getDepthmap().expired());
        EXPECT_FALSE(layer.lock()->getMesh().expired());
    }
}

TEST_F(Quor3DTest, CameraCopiesAreLimitedTo2048PixelsOnTheLongerSide) {
    struct Case {
        int width, height;
        std::uint32_t copiedWidth, copiedHeight;
    };
    // 4032 x 3024 shrinks by 2048 / 4032 on both sides, which gives 2048 x 1536 and keeps the
    // shape. 1920 x 1080 is under the limit and 2048 x 100 exactly on it, so both keep their size.
    for (const Case c : {Case{1920, 1080, 1920, 1080}, Case{4032, 3024, 2048, 1536}, Case{2048, 100, 2048, 100}}) {
        Scene& scene = open(c.width, c.height);
        const auto copy = Quor3DCapture::copyCameraFrame(&scene);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->getWidth(), c.copiedWidth) << c.width;
        EXPECT_EQ(copy->getHeight(), c.copiedHeight) << c.width;
        if (c.width == 2048) {
            // The drawing path's copy holds the picture.
            const cv::Mat_<cv::Vec3b> rgb = Quor3DCapture::readBackRgb(&scene, copy);
            // The index is row 50, column 1000, near the middle of the picture. The expected bytes
            // are red, green, blue, in the order in which open() filled them.
            EXPECT_EQ(rgb(50, 1000), cv::Vec3b(200, 100, 50));
        }
    }
}

TEST_F(Quor3DTest, DozorIdovozNeedsASquarePictureAndADisparityImage) {
    Scene& scene = open();
    auto photo = addPhoto(scene);
    photo->setStrategy(Quor3D::Strategy::DozorIdovoz);
    auto data = depthData(planeWithBox());
    // cv::Mat takes rows before columns, so this is a picture 64 wide and 48 high, and the error
    // names it in the same order, 48:64.
    data->depthTrackerData->leftDepth.rgb = cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    photo->requestCapture();
    photo->onTrackingData(data.get());
    // The capture accepts the picture as it is; its shape is checked when the layers are built.
    ASSERT_TRUE(photo->getStrategyImpl().ready);
    BV::Testing::LogCapture log;
    EXPECT_EQ(failureOf([&] { photo->getLayers(); }), "[DozorIdovoz] Incorrect RGB dimensions 48:64");

    // A failed build does not count as built, so after a new capture getLayers() tries again. The
    // square picture passes the first check and the missing disparity image stops the second,
    // which shows the order of the two.
    data->depthTrackerData->leftDepth.rgb = cv::Mat(48, 48, CV_8UC3, cv::Scalar(10, 20, 30));
    photo->requestCapture();
    photo->onTrackingData(data.get());
    EXPECT_EQ(failureOf([&] { photo->getLayers(); }), "[DozorIdovoz] Empty disparity image");
}

// Writes a whole scene to memory. The bytes are handed over by close(), so nothing can be read
// before it.
std::vector<char> writeScene(Scene& scene) {
    Serialization::BinarySerializer writer;
    scene.write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Reads the bytes into an opened scene and finds the component again through its object's name. A
// null result means that either the object or the component is missing, and the caller has to test
// for it.
std::shared_ptr<Quor3D> readPhoto(Scene& scene, const std::vector<char>& bytes) {
    Serialization::BinaryDeserializer reader(bytes, &scene);
    scene.read(&reader);
    auto object = scene.find("photo");
    if (!object)
        return nullptr;
    // The list holds plain base pointers. The dynamic cast picks the component, and
    // shared_from_this() then turns it into a shared owner; the static cast is sound because the
    // type has just been tested.
    for (Component* component : object->getComponentList())
        if (auto* photo = dynamic_cast<Quor3D*>(component))
            return std::static_pointer_cast<Quor3D>(photo->shared_from_this());
    return nullptr;
}

TEST_F(Quor3DTest, TheSceneFileKeepsTheCaptureAsA16BitPng) {
    Scene& scene = open();
    auto photo = addPhoto(scene);
    photo->setStrategy(Quor3D::Strategy::Roam);
    auto idle = std::make_shared<Quor3D>();
    scene.addSceneObject("idle")->addComponent(idle);
    photo->requestCapture();
    photo->onTrackingData(depthData(planeWithBox()).get());
    // The clone matters because copying a cv::Mat shares its pixels; the values have to be
    // independent of the component they are compared against. The cast also works for the Roam
    // strategy, which derives from the basic one.
    const cv::Mat_<float> captured = dynamic_cast<const BasicStrategyImpl&>(photo->getStrategyImpl()).depth.clone();
    const std::vector<char> bytes = writeScene(scene);

    Scene& reopened = open();
    auto read = readPhoto(reopened, bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getStrategy(), Quor3D::Strategy::Roam);
    const auto* roam = dynamic_cast<const RoamStrategyImpl*>(&read->getStrategyImpl());
    ASSERT_NE(roam, nullptr);
    ASSERT_TRUE(roam->ready);
    // The sizes are compared first because cv::norm throws on matrices of different size.
    ASSERT_EQ(roam->depth.size(), captured.size());
    // Sixteen bits split 0 to 1 into steps of 1 / 65535, so rounding to the nearest step is off by
    // at most half a step, 1 / 131070, about 7.6e-6. The extra 1e-7 leaves room for float
    // rounding.
    EXPECT_LE(cv::norm(roam->depth, captured, cv::NORM_INF), 1.0 / 131070.0 + 1e-7);
    EXPECT_EQ(roam->minDepth, 10.0f);
    EXPECT_EQ(roam->maxDepth, 1000.0f);
    EXPECT_EQ(roam->focalLength, glm::vec2(1.0f, 64.0f / 48.0f));
    EXPECT_EQ(read->getLayers().size(), 1u) << "built from the file without a capture";

    // An idle component stores no capture and reads back idle.
    auto object = reopened.find("idle");
    ASSERT_TRUE(object);
    for (Component* component : object->getComponentList()) {
        if (auto* other = dynamic_cast<Quor3D*>(component)) {
            EXPECT_FALSE(other->getStrategyImpl().ready);
        }
    }

    // A strategy without a capture refuses to be written. The idle component above was
    // nevertheless saved with its scene, so the component itself has to leave the capture out when
    // there is none.
    BasicStrategyImpl empty;
    Serialization::BinarySerializer writer;
    EXPECT_EQ(failureOf([&] { empty.write(&writer); }), "Quor3D: nothing captured to write");
}

TEST(Quor3DSceneFile, NewerVersionsAreRefusedAndAMissingStrategyIsBasic) {
    // Builds a component record by hand, with a free choice of version and with or without the
    // strategy field, which the component's own writer would not offer.
    const auto record = [](std::int32_t version, bool withStrategy) {
        Serialization::BinarySerializer writer;
        writer.writeInt32("version", version);
        if (withStrategy)
            writer.writeEnum("strategy", 2, {{2, "Layered"}});
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    };
    Quor3D newer;
    newer.setStrategy(Quor3D::Strategy::Roam);
    Serialization::BinaryDeserializer version2(record(2, true));
    BV::Testing::LogCapture log;
    EXPECT_EQ(failureOf([&] { newer.read(&version2); }), "Unsupported Quor3D serialization version number");
    // The version is checked before any field is taken over: the record says Layered, yet the
    // component still has the Roam it was given.
    EXPECT_EQ(newer.getStrategy(), Quor3D::Strategy::Roam) << "left as it was";

    Quor3D layered;
    Serialization::BinaryDeserializer version1(record(1, true));
    layered.read(&version1);
    EXPECT_EQ(layered.getStrategy(), Quor3D::Strategy::Layered);
    EXPECT_NE(dynamic_cast<const LayeredStrategyImpl*>(&layered.getStrategyImpl()), nullptr);
    EXPECT_FALSE(layered.getStrategyImpl().ready) << "no capture stored";

    Quor3D basic;
    // Starting from Roam shows that a missing field sets Basic and does not just leave the current
    // strategy in place.
    basic.setStrategy(Quor3D::Strategy::Roam);
    Serialization::BinaryDeserializer noStrategy(record(1, false));
    basic.read(&noStrategy);
    EXPECT_EQ(basic.getStrategy(), Quor3D::Strategy::Basic);
}

// A depth blob that does not decode to one channel fails the read with its key, rather
// than leaving an empty depth map to build from.
TEST(Quor3DSceneFile, DepthBlobsThatAreNoOneChannelPngAreRefused) {
    const Serialization::Key key("depthBackground");
    const auto record = [&](const std::function<void(Serialization::BinarySerializer&)>& write) {
        Serialization::BinarySerializer writer;
        write(writer);
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    };
    // A depth map is written and its stored bytes are taken back out, so the damaged versions
    // below start from a real PNG.
    Serialization::BinaryDeserializer stored(
        record([&](auto& writer) { Quor3DCapture::writeDepthPng(writer, key, planeWithBox()); }));
    const std::optional<Serialization::ByteView> blob = stored.readBytes(key);
    // A PNG begins with 8 bytes of signature and a 25-byte IHDR chunk, 33 together. The blob has
    // to be longer, or the cut below would remove nothing.
    ASSERT_TRUE(blob && blob->length > 33);
    const std::vector<uint8_t> png(blob->data, blob->data + blob->length);
    Serialization::BinaryDeserializer whole(
        record([&](auto& writer) { writer.writeBytes(key, png.data(), static_cast<uint32_t>(png.size())); }));
    // The intact bytes, stored again by the same route as the damaged ones, read back fine. The
    // failures below therefore come from the damage and not from the way the bytes are stored.
    EXPECT_EQ(Quor3DCapture::readDepthPng(whole, key).size(), planeWithBox().size());

    // Not an image at all, and a PNG cut after its header.
    const std::vector<std::vector<uint8_t>> damaged{{'n', 'o', 't', ' ', 'p', 'n', 'g'},
                                                    {png.begin(), png.begin() + 33}};
    for (const std::vector<uint8_t>& bytes : damaged) {
        Serialization::BinaryDeserializer reader(
            record([&](auto& writer) { writer.writeBytes(key, bytes.data(), static_cast<uint32_t>(bytes.size())); }));
        EXPECT_EQ(failureOf([&] { Quor3DCapture::readDepthPng(reader, key); }),
                  "Quor3D: 'depthBackground' is not a one-channel PNG depth map")
            << bytes.size() << " bytes";
    }
}

TEST_F(Quor3DTest, ScriptsSeeTheComponentOnlyAtLevel25) {
    Scene& scene = open();
    auto photo = addPhoto(scene);
    // The nine values are, in order: the default strategy Basic, the number of Layered, the four
    // default parameters, the number of Circular, no layers, and a pivot distance of 1. The size
    // goes through toFixed because 0.4 as a float prints with extra digits once it is a script
    // number.
    EXPECT_EQ(lens->run("var c = scene.createSceneObject('s').createComponent('Component.Quor3D');"
                        "var p = c.dozorIdovozParams;"
                        "return [c.strategy, Quor3D.Strategy.Layered, p.focusRegionSize.toFixed(2),"
                        " p.targetPixelMovement, p.cameraPathMode, p.meshExperiment,"
                        " Quor3D.DozorIdovozCameraPathMode.Circular, c.getLayers().length,"
                        " c.getPivotDistance()].join();"),
              "0,2,0.40,20,0,0,1,0,1");
    EXPECT_EQ(lens->run("var c = scene.createSceneObject('t').createComponent('Component.Quor3D');"
                        "try { c.getImage(); } catch (e) { return e.message; }"),
              "No layers generated");
    // The assignment has to throw into the script, and the value read after it shows that nothing
    // was changed.
    EXPECT_EQ(lens->run("var c = scene.createSceneObject('u').createComponent('Component.Quor3D');"
                        "var p = c.dozorIdovozParams;"
                        "try { p.cameraPathMode = 1; } catch (e) { return e.message + ' ' + p.cameraPathMode; }"),
              "Property is read-only 0");
    // The strategy is a plain number to scripts: 7 names no strategy, yet it is stored and reads
    // back without an error. The size 0.25 is exact in binary, so it needs no rounding here.
    EXPECT_EQ(lens->run("var c = scene.createSceneObject('v').createComponent('Component.Quor3D');"
                        "c.strategy = Quor3D.Strategy.Roam; var a = c.strategy; c.strategy = 7;"
                        "c.dozorIdovozParams.focusRegionSize = 0.25;"
                        "return [a, c.strategy, c.dozorIdovozParams.focusRegionSize].join();"),
              "1,7,0.25");
    // Object.keys lists names in the order they were added, so this fixes the order as well as the
    // names.
    EXPECT_EQ(lens->eval("Object.keys(Quor3D.Strategy).join()"), "Basic,Roam,Layered,DozorIdovoz");

    // Opening at another level changes what scripts can see: at 50 even the global name is gone.
    lens->open(nullptr, 50);
    EXPECT_EQ(lens->eval("typeof Quor3D"), "undefined");
}

}  // namespace
}  // namespace BV::Diorel::Components
