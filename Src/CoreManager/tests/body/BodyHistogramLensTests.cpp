// A lens whose script draws the camera picture's brightness histogram as bars and lays a
// square on every body joint of its skeleton tracking component, run through the engine's
// frame call on a frame of seven coloured squares on mid grey: the tracker's coloured-joint
// network finds the seven joints at the squares, the histogram holds the four intensities
// the squares and the grey give, and the output shows one bar per intensity, as high as its
// share of the largest, and one square per found joint.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Skeleton/tests/KeypointTestModel.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {
namespace {

using Tracking::Skeleton::KeypointFixtures::COLOURED;
using Tracking::Skeleton::KeypointFixtures::ColouredJoint;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr int SQUARE = 80;  // the network finds a joint at most two of its cells off the centre
constexpr std::uint8_t GREY = 128;
constexpr float JOINT_SIDE = 0.04f;
constexpr int MAX_FRAMES = 20;

// Grey with the joints' coloured squares; the intensity (the mean of red, green and blue)
// is 128 on the grey, 85 on the one-channel squares, 170 on the two-channel ones and 255
// on the white one.
struct BodyFrame {
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t(WIDTH) * HEIGHT * 4, GREY);
    ImageObjC image;
    std::shared_ptr<ImageProcessingConfig> config;

    BodyFrame() {
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
        for (const ColouredJoint& c : COLOURED)
            for (int y = int(c.y * HEIGHT) - SQUARE / 2; y < int(c.y * HEIGHT) + SQUARE / 2; ++y)
                for (int x = int(c.x * WIDTH) - SQUARE / 2; x < int(c.x * WIDTH) + SQUARE / 2; ++x) {
                    std::uint8_t* p = &rgba[(std::size_t(y) * WIDTH + std::size_t(x)) * 4];
                    p[0] = c.bgr[2] ? 255 : 0;
                    p[1] = c.bgr[1] ? 255 : 0;
                    p[2] = c.bgr[0] ? 255 : 0;
                }
        image = ImageObjC(rgba.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        CameraInfo camera(CameraType::Back, 1000.0f, {WIDTH, HEIGHT}, RectTransform(0));
        config = std::make_shared<ImageProcessingConfig>(camera);
    }
};

using Pixel = std::array<std::uint8_t, 4>;

std::vector<Pixel> readBack(const TextureWithTransformPtr& texture) {
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(texture->texture.get());
    EXPECT_NE(gl, nullptr);
    if (!gl)
        return {};
    const std::vector<std::uint8_t> bytes = BV::Testing::readGLOutputRGBA(
        gl->getTextureID(), static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), texture->transform);
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Pixel));
    return pixels;
}

// Only `channel` lit: green for the bars, red for the joint squares.
bool only(const Pixel& p, int channel) {
    bool lit = p[channel] > 200;
    for (int c = 0; c < 3; ++c)
        lit = lit && (c == channel || p[c] < 60);
    return lit;
}

// The frame's own histogram and first skeleton, as the trackers publish them.
struct Records : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        histogram.clear();
        skeleton.reset();
        if (!data)
            return;
        histogram = data->histogram;
        if (data->skeletons && !data->skeletons->empty())
            skeleton = data->skeletons->front();
    }
    std::vector<std::uint32_t> histogram;
    std::optional<OE::Skeleton::Skeleton> skeleton;
};

TEST(BodyHistogramLensTest, BarsShowTheHistogramAndSquaresTheJoints) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    QuorTesting::TempFolder folder;
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Diorel::Infrastructure::SceneLensBodyHistogram body;
    body.modelFiles["dot_config.json"] = Tracking::Skeleton::KeypointFixtures::keypointConfig().dump();
    body.modelFiles["pose.dnn"] = Tracking::Skeleton::KeypointFixtures::keypointModel(32, 56);
    body.aspect = float(WIDTH) / float(HEIGHT);
    body.jointSide = JOINT_SIDE;
    description.bodyHistogram = body;
    const std::string archive = folder.path() + "/body.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/body", archive);

    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "body";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    auto records = std::make_shared<Records>();
    core->addTrackingDataConsumer(records);
    core->useComplexEffect(descriptor);

    const BodyFrame camera;
    double seconds = 0;
    std::vector<Pixel> pixels;
    int frames = 0;
    const auto anyLit = [&](int channel) {
        return std::any_of(pixels.begin(), pixels.end(), [&](const Pixel& p) { return only(p, channel); });
    };
    // The histogram and the joints reach the script with the frame after they were tracked.
    while (frames++ < MAX_FRAMES && (pixels.empty() || !anyLit(0) || !anyLit(1))) {
        seconds += 1.0 / 30.0;
        pixels = readBack(
            core->processFrameToTexture(&camera.image, Timestamp{seconds, true}, false, camera.config).firstTexture);
    }
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
    ASSERT_TRUE(anyLit(1)) << "no bars after " << frames << " frames";
    ASSERT_TRUE(anyLit(0)) << "no joints after " << frames << " frames";
    // One more frame: the records and the picture then describe the same frame.
    seconds += 1.0 / 30.0;
    pixels = readBack(
        core->processFrameToTexture(&camera.image, Timestamp{seconds, true}, false, camera.config).firstTexture);
    const auto at = [&](int x, int y) { return pixels[std::size_t(y) * WIDTH + std::size_t(x)]; };

    // The histogram the frame implies: the four intensities in the shares of their areas.
    ASSERT_EQ(records->histogram.size(), 256u);
    std::uint64_t total = 0;
    for (std::uint32_t count : records->histogram)
        total += count;
    const double squareShare = double(SQUARE * SQUARE) / double(WIDTH * HEIGHT);
    const std::map<int, double> shares = {
        {85, 3 * squareShare}, {128, 1 - 7 * squareShare}, {170, 3 * squareShare}, {255, squareShare}};
    for (int bin = 0; bin < 256; ++bin) {
        const auto found = shares.find(bin);
        EXPECT_NEAR(double(records->histogram[std::size_t(bin)]) / double(total),
                    found == shares.end() ? 0.0 : found->second, 0.003)
            << "bin " << bin;
    }

    // One bar per filled bin, in its column, rising from the bottom row to its share of
    // the largest bin; no other column has green.
    const std::uint32_t largest = *std::max_element(records->histogram.begin(), records->histogram.end());
    std::vector<int> barColumns;
    for (int x = 0; x < WIDTH; ++x)
        for (int y = 0; y < HEIGHT; ++y)
            if (only(at(x, y), 1)) {
                barColumns.push_back(x);
                break;
            }
    std::vector<int> expectedColumns;
    for (const auto& [bin, share] : shares)
        expectedColumns.push_back((2 * bin + 1) * WIDTH / 512);
    ASSERT_EQ(barColumns.size(), expectedColumns.size());
    for (std::size_t i = 0; i < barColumns.size(); ++i) {
        const int bin = std::next(shares.begin(), std::ptrdiff_t(i))->first;
        SCOPED_TRACE("bin " + std::to_string(bin));
        EXPECT_NEAR(barColumns[i], expectedColumns[i], 1);
        const int x = barColumns[i];
        int top = HEIGHT;
        while (top > 0 && (only(at(x, top - 1), 1) || only(at(x, top - 1), 0)))
            --top;
        EXPECT_TRUE(only(at(x, HEIGHT - 1), 1)) << "the bar stands on the bottom row";
        const double height = double(records->histogram[std::size_t(bin)]) / double(largest) * HEIGHT;
        EXPECT_NEAR(HEIGHT - top, height, 2.0);
    }

    // A square on each of the seven joints the network finds (where the tracker's own
    // record puts it, and that is on its coloured square); the other joints show nothing.
    ASSERT_TRUE(records->skeleton);
    const int side = int(JOINT_SIDE * HEIGHT + 0.5f);
    std::size_t jointPixels = 0;
    for (const Pixel& p : pixels)
        jointPixels += only(p, 0);
    for (const ColouredJoint& c : COLOURED) {
        SCOPED_TRACE(OE::Skeleton::jointName(c.joint));
        ASSERT_TRUE(records->skeleton->hasJoint(c.joint));
        const OE::Skeleton::Landmark joint = records->skeleton->getJoint(c.joint);
        EXPECT_NEAR(joint.x, c.x, 0.05f);
        EXPECT_NEAR(joint.y, c.y, 0.07f);
        double sumX = 0, sumY = 0;
        int count = 0;
        const int cx = int(joint.x * WIDTH), cy = int(joint.y * HEIGHT);
        for (int y = std::max(0, cy - side); y < std::min(HEIGHT, cy + side); ++y)
            for (int x = std::max(0, cx - side); x < std::min(WIDTH, cx + side); ++x)
                if (only(at(x, y), 0)) {
                    sumX += x + 0.5;
                    sumY += y + 0.5;
                    ++count;
                }
        ASSERT_GT(count, side * (side - 2)) << "no square on the joint";
        EXPECT_NEAR(sumX / count, joint.x * WIDTH, 1.5);
        EXPECT_NEAR(sumY / count, joint.y * HEIGHT, 1.5);
    }
    EXPECT_NEAR(double(jointPixels), double(std::size(COLOURED) * side * side), double(std::size(COLOURED) * 2 * side))
        << "only the found joints show";
    core.reset();
}

}  // namespace
}  // namespace BV
