// A lens whose ML component runs on the first tracked face cut out of the camera picture
// and shows its output on a rectangle that a rectangle setter lays over the cut, run
// through the engine's frame call. The face's landmarks are synthetic: a recording of
// tracking data played back into the frames. The camera shows a real picture; the
// network swaps red and blue, so the rectangle shows the picture under it, swapped.

#include <epoxy/gl.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Image/BVImageBase.h"
#include "Src/OpenGL/EngineTexture/EngineGLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"
#include "dnn/tests/ModelWriter.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {
namespace {

constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr int WIDTH = 640;
constexpr int HEIGHT = 360;
constexpr int INPUT_SIDE = 64;
constexpr std::uint8_t GREY = 128;
// Face units in pixels: the crop is a square of ten units, centred 0.2 units below the
// eyes' centre (the CelebAHQ alignment's weight 0.1 toward the mouth, two units down).
constexpr float UNIT = 10.0f;
constexpr int FRAMES_PER_STEP = 8;
// The engine's own face tracker also runs; once the picture turns grey it lets go of the
// real face within these frames.
constexpr int MAX_FRAMES_TO_LOSE = 300;

// A frontal 68-point face in face units (x right, y down) around the eyes' centre: eyes
// at (-1, 0) and (1, 0) with their corners at +-0.5, the mouth corners at (+-1, 2), the
// jaw's ends 0 and 16 five units apart; the rest on the face's box.
Landmarks syntheticFace(glm::vec2 eyes) {
    std::vector<glm::vec2> p(68, glm::vec2(0.0f, 2.5f));
    const glm::vec2 eye[6] = {{-0.5f, 0}, {-0.25f, -0.3f}, {0.25f, -0.3f}, {0.5f, 0}, {0.25f, 0.3f}, {-0.25f, 0.3f}};
    for (int i = 0; i < 6; ++i) {
        p[36 + i] = glm::vec2(-1, 0) + eye[i] * glm::vec2(-1, 1);
        p[42 + i] = glm::vec2(1, 0) + eye[i];
    }
    for (int i = 0; i < 12; ++i) {
        const float a = float(i) * 3.14159265f / 6.0f;
        p[48 + i] = {-std::cos(a), 2.0f + 0.5f * std::sin(a)};
    }
    p[0] = {-2.5f, 0.0f};
    p[16] = {2.5f, 0.0f};
    p[27] = {0.0f, 0.0f};
    std::vector<float> coordinates;
    for (const glm::vec2& q : p) {
        const glm::vec2 at = eyes + q * UNIT;
        coordinates.insert(coordinates.end(), {at.x, at.y});
    }
    // As a tracker makes them: with the forehead points the face's scale is measured from.
    return Landmarks(coordinates, {}, {WIDTH, HEIGHT});
}

// An RGBA camera frame: the picture centred on grey, or grey alone.
struct CameraFrame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(WIDTH) * HEIGHT * 4, GREY);
    ImageObjC image;
    std::shared_ptr<ImageProcessingConfig> config;

    explicit CameraFrame(const ImageBase* picture) {
        for (std::size_t i = 3; i < bytes.size(); i += 4)
            bytes[i] = 255;
        if (picture) {
            const int left = (WIDTH - picture->width) / 2, top = (HEIGHT - picture->height) / 2;
            const int channels = picture->bytesPerPixel;
            for (int y = 0; y < picture->height; ++y)
                for (int x = 0; x < picture->width; ++x) {
                    const std::uint8_t* in = picture->data + std::size_t(y) * picture->bytesPerRow + x * channels;
                    std::uint8_t* out = &bytes[(std::size_t(top + y) * WIDTH + std::size_t(left + x)) * 4];
                    for (int c = 0; c < 3; ++c)
                        out[c] = in[std::min(c, channels - 1)];
                }
        }
        image = ImageObjC(bytes.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        CameraInfo camera(CameraType::Front, 1000.0f, {WIDTH, HEIGHT}, RectTransform(0));
        config = std::make_shared<ImageProcessingConfig>(camera);
    }
    glm::vec3 mean(int left, int top, int right, int bottom) const {
        glm::dvec3 sum(0.0);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const std::uint8_t* p = &bytes[(std::size_t(y) * WIDTH + std::size_t(x)) * 4];
                sum += glm::dvec3(p[0], p[1], p[2]);
            }
        return glm::vec3(sum / double((right - left) * (bottom - top)));
    }
};

using FaceLensTesting::Pixel;
using FaceLensTesting::readBack;

// What the lens drew over its black background: the pixel count, the bounds (rows from
// the top) and the mean colour within them.
struct Shown {
    std::size_t count = 0;
    glm::ivec4 bounds{WIDTH, HEIGHT, -1, -1};  // left, top, right, bottom (inclusive)
    glm::vec3 mean{0.0f};
};
Shown shown(const std::vector<Pixel>& pixels) {
    Shown found;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const Pixel& p = pixels[std::size_t(y) * WIDTH + std::size_t(x)];
            if (p[0] + p[1] + p[2] <= 6)
                continue;
            ++found.count;
            found.bounds = {std::min(found.bounds.x, x), std::min(found.bounds.y, y), std::max(found.bounds.z, x),
                            std::max(found.bounds.w, y)};
        }
    if (!found.count)
        return found;
    glm::dvec3 sum(0.0);
    for (int y = found.bounds.y; y <= found.bounds.w; ++y)
        for (int x = found.bounds.x; x <= found.bounds.z; ++x) {
            const Pixel& p = pixels[std::size_t(y) * WIDTH + std::size_t(x)];
            sum += glm::dvec3(p[0], p[1], p[2]);
        }
    found.mean = glm::vec3(sum / double((found.bounds.z - found.bounds.x + 1) * (found.bounds.w - found.bounds.y + 1)));
    return found;
}

TEST(FaceCropLensTest, TheNetworkRunsOnTheFaceCropAndItsRectangleFollowsTheFace) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    if (!std::filesystem::exists(REAL_PICTURE))
        GTEST_SKIP() << "opencv-doc's pictures are not installed";
    const ImageObjC picture(REAL_PICTURE, false, false);
    ASSERT_LE(picture.width, WIDTH);
    ASSERT_LE(picture.height, HEIGHT);

    QuorTesting::TempFolder folder;
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "image", 1, 3, INPUT_SIDE, INPUT_SIDE);
    auto* conv = dnn::testing::addLayer(net, "output", "conv", {"image"}, {"output"});
    dnn::testing::makeConv(conv, 3, 3, 1, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {});
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    description.neuralModel = Diorel::Infrastructure::SceneLensNeuralModel{
        .modelBytes = net.SerializeAsString(), .aspect = float(WIDTH) / HEIGHT, .followFace = true};
    const std::string archive = folder.path() + "/facecrop.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/facecrop", archive);

    // The face's eyes here, then there, then no face for as long as the engine's own
    // tracker may take to let go, then here again. The crops are centred on the middle row,
    // so they cover the same picture whichever way up the camera texture is sampled, where
    // the picture is bluer than red (the swap shows).
    const glm::vec2 here(460.0f, HEIGHT / 2.0f - 0.2f * UNIT), there(500.0f, HEIGHT / 2.0f - 0.2f * UNIT);
    const int goneFrom = 2 * FRAMES_PER_STEP, backFrom = goneFrom + MAX_FRAMES_TO_LOSE;
    std::vector<std::optional<glm::vec2>> faces;
    for (int i = 0; i < backFrom + FRAMES_PER_STEP; ++i)
        faces.push_back(i < FRAMES_PER_STEP ? std::optional(here)
                        : i < goneFrom      ? std::optional(there)
                        : i < backFrom      ? std::nullopt
                                            : std::optional(here));
    auto playback = std::make_shared<FaceLensTesting::TrackingPlayback>();
    playback->bytes = FaceLensTesting::trackingRecording(faces.size(), 1.0, [&](std::size_t i, TrackingData& data) {
        if (faces[i])
            data.faceTrackingData.faceLandmarks.push_back(syntheticFace(*faces[i]));
    });

    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    core->setMetadataPlaybackDelegate(playback);
    core->setMetadataPlaybackType(MetadataRecording::MetadataRecordingType::Multipart);
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "facecrop";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    core->useComplexEffect(descriptor);
    const auto frame = [&](const CameraFrame& camera, int index) {
        return shown(
            readBack(core->processFrameToTexture(&camera.image, Timestamp{double(index), true}, false, camera.config)
                         .firstTexture));
    };
    const CameraFrame withPicture(&picture), grey(nullptr);

    // The crop of eyes at e: a square of ten units centred 0.2 units below them.
    const auto expectOnCrop = [&](const Shown& seen, glm::vec2 eyes) {
        const glm::vec2 centre = eyes + glm::vec2(0.0f, 0.2f * UNIT);
        const float half = 5.0f * UNIT;
        ASSERT_GT(seen.count, 0u) << "no rectangle";
        EXPECT_NEAR(seen.bounds.x, centre.x - half, 2.0f);
        EXPECT_NEAR(seen.bounds.z + 1, centre.x + half, 2.0f);
        EXPECT_NEAR(seen.bounds.y, centre.y - half, 2.0f);
        EXPECT_NEAR(seen.bounds.w + 1, centre.y + half, 2.0f);
        // The network's output of the crop: the picture under the rectangle, red and blue swapped.
        const glm::vec3 under =
            withPicture.mean(int(centre.x - half), int(centre.y - half), int(centre.x + half), int(centre.y + half));
        ASSERT_GT(std::fabs(under.r - under.b), 16.0f) << "the picture there cannot tell the swap apart";
        EXPECT_NEAR(seen.mean.r, under.b, 8.0f);
        EXPECT_NEAR(seen.mean.g, under.g, 8.0f);
        EXPECT_NEAR(seen.mean.b, under.r, 8.0f);
    };

    int index = 0;
    Shown seen;
    for (; index < FRAMES_PER_STEP; ++index)
        seen = frame(withPicture, index);
    {
        SCOPED_TRACE("first place");
        expectOnCrop(seen, here);
    }
    for (; index < goneFrom; ++index)
        seen = frame(withPicture, index);
    {
        SCOPED_TRACE("moved");
        expectOnCrop(seen, there);
    }
    // Gone: the rectangle's object turns off.
    for (seen = frame(grey, index++); seen.count > 0 && index < backFrom; ++index)
        seen = frame(grey, index);
    EXPECT_EQ(seen.count, 0u) << "still shown after " << index - goneFrom << " frames without a face";
    for (index = backFrom; index < backFrom + FRAMES_PER_STEP; ++index)
        seen = frame(withPicture, index);
    {
        SCOPED_TRACE("back");
        expectOnCrop(seen, here);
    }
    core.reset();
}

}  // namespace
}  // namespace BV
