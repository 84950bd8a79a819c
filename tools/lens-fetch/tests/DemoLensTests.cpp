// The demonstration lenses through the engine's frame call on a real face: each face lens
// changes the picture inside the tracked face's box and nowhere else, the text lens writes
// over the middle of the picture only; a voice lens made by the same writer raises the pitch.

#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"
#include "platform/capture/FileCamera.h"
#include "tools/lens-fetch/DemoLenses.h"
#include "tools/lens-fetch/SoftSkinMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace BV {
namespace {

using namespace FaceLensTesting;

// A pixel differs from pass-through when a channel moved by more than this.
constexpr int CHANGED = 24;
// Outside the face box grown by this fraction of its size on every side, nothing changes.
constexpr float MARGIN = 0.25f;
// Frames after the first tracked face, so that the lens's content has settled on it.
constexpr int SETTLE_FRAMES = 10;

const LensFetch::DemoLens& demoLens(const std::string& id) {
    for (const auto& lens : LensFetch::demoLenses())
        if (lens.id == id)
            return lens;
    throw std::runtime_error("no demonstration lens " + id);
}

bool changed(const Pixel& out, const std::uint8_t* in) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(out[c]) - int(in[c])) > CHANGED)
            return true;
    return false;
}

// The first face's landmarks' box in output pixels.
struct FaceBoxSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        box.reset();
        if (!data || data->faceTrackingData.faceLandmarks.empty())
            return;
        const auto& landmarks = data->faceTrackingData.faceLandmarks[0];
        if (landmarks.points.empty())
            return;
        glm::vec2 low = landmarks.points[0], high = landmarks.points[0];
        for (const glm::vec2& p : landmarks.points) {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
        const glm::vec2 scale =
            glm::vec2(WIDTH, HEIGHT) / glm::vec2(float(landmarks.size.width), float(landmarks.size.height));
        box = glm::vec4(low * scale, high * scale);
        points.clear();
        for (const glm::vec2& p : landmarks.points)
            points.push_back(p * scale);
    }
    std::optional<glm::vec4> box;   // left, top, right, bottom
    std::vector<glm::vec2> points;  // in output pixels
};

class DemoLensTest : public FaceLensTest {
protected:
    // The face search, and the networks it loads first, run beside the frames: on a busy
    // machine a burst of unpaced frames passes before they answer, a camera's frames do not.
    void frameAtCameraRate(const CameraFrame& face) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 30));
        frame(face);
    }
    void load(const std::string& id) {
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        const std::filesystem::path work = folder_->path();
        const std::string archive = (work / (id + ".lns")).string();
        LensFetch::writeDemoLens(demoLens(id), (work / id).string(), archive);
        useLens(ZFileSystem::adoptPath(archive));
    }
};

struct FaceLensCase {
    const char* id;
    // At least this fraction of the face box's pixels differ from pass-through.
    float changedInside;
};

// Named by the lens in the tests' names.
void PrintTo(const FaceLensCase& lens, std::ostream* out) { *out << lens.id; }

class DemoFaceLensTest : public DemoLensTest, public ::testing::WithParamInterface<FaceLensCase> {};

TEST_P(DemoFaceLensTest, ChangesTheTrackedFaceAndNothingElse) {
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    load(GetParam().id);
    auto seen = std::make_shared<FaceBoxSeen>();
    core_->addTrackingDataConsumer(seen);
    int frames = 0;
    while (!seen->box && frames++ < MAX_FRAMES_TO_FIND)
        frameAtCameraRate(face);
    ASSERT_TRUE(seen->box) << "no face after " << frames << " frames";
    std::vector<Pixel> pixels;
    for (int i = 0; i < SETTLE_FRAMES; ++i)
        pixels = readBack(frame(face).firstTexture);
    ASSERT_TRUE(seen->box);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);

    const glm::vec4 box = *seen->box;
    const glm::vec2 grow = MARGIN * glm::vec2(box.z - box.x, box.w - box.y);
    std::size_t inside = 0, insideChanged = 0, outsideChanged = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const std::size_t at = std::size_t(y) * WIDTH + std::size_t(x);
            const bool moved = changed(pixels[at], &face.bytes[at * 4]);
            if (x >= box.x && x <= box.z && y >= box.y && y <= box.w) {
                ++inside;
                insideChanged += moved;
            } else if (x < box.x - grow.x || x > box.z + grow.x || y < box.y - grow.y || y > box.w + grow.y) {
                outsideChanged += moved;
            }
        }
    EXPECT_GE(double(insideChanged), GetParam().changedInside * double(inside))
        << insideChanged << " of " << inside << " pixels of the face box changed";
    EXPECT_EQ(outsideChanged, 0u) << "pixels changed away from the face";
}

INSTANTIATE_TEST_SUITE_P(FaceLenses, DemoFaceLensTest,
                         ::testing::Values(FaceLensCase{"1004", 0.6f}, FaceLensCase{"1005", 0.6f},
                                           FaceLensCase{"1007", 0.03f}),
                         [](const auto& info) { return std::string("lens") + info.param.id; });

struct SoftSkinCase {
    const char* name;
    const char* picture;
    // As the file camera shows it (fitted to the frame, bilinear, at its first frame's place),
    // else doubled pixel for pixel: the doubled picture's 2-pixel steps are detail any
    // smoothing removes, the fitted one's cheeks hold only the face's own shading and texture.
    bool fileCamera;
};

void PrintTo(const SoftSkinCase& face, std::ostream* out) { *out << face.name; }

// The picture placed as the file camera places it in its first frame.
void placeAsFileCamera(const ImageBase& picture, CameraFrame& frame) {
    Platform::Capture::SyntheticPicture still;
    still.width = picture.width;
    still.height = picture.height;
    still.bgra.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    const int channels = picture.bytesPerPixel;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* in = picture.data + std::size_t(y) * picture.bytesPerRow + std::size_t(x * channels);
            std::uint8_t* out = &still.bgra[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4];
            for (int c = 0; c < 3; ++c)
                out[2 - c] = in[std::min(c, channels - 1)];
            out[3] = 255;
        }
    std::vector<std::uint8_t> bgra(frame.bytes.size());
    Platform::Capture::drawPlacedPicture(bgra.data(), WIDTH, HEIGHT, std::size_t(WIDTH) * 4, still,
                                         Platform::Capture::stillPicturePlacement(0, 30, WIDTH, HEIGHT));
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        frame.bytes[i] = bgra[i + 2];
        frame.bytes[i + 1] = bgra[i + 1];
        frame.bytes[i + 2] = bgra[i];
    }
}

class SoftSkinTest : public DemoLensTest, public ::testing::WithParamInterface<SoftSkinCase> {};

// The skin lens smooths the skin and nothing else: the eyes and lips stay as the camera shows
// them, the cheeks lose detail, the face keeps its colour, and the effect fades out before the
// face's outline, so no edge shows there.
TEST_P(SoftSkinTest, SmoothsTheSkinAndKeepsTheFeatures) {
    if (!std::filesystem::exists(GetParam().picture))
        GTEST_SKIP() << GetParam().picture << " is not installed";
    const ImageBase picture(GetParam().picture, true, false);
    CameraFrame face(GetParam().fileCamera ? nullptr : &picture);
    if (GetParam().fileCamera)
        placeAsFileCamera(picture, face);
    load("1006");
    auto seen = std::make_shared<FaceBoxSeen>();
    core_->addTrackingDataConsumer(seen);
    int frames = 0;
    while (!seen->box && frames++ < MAX_FRAMES_TO_FIND)
        frameAtCameraRate(face);
    ASSERT_TRUE(seen->box) << "no face after " << frames << " frames";
    std::vector<Pixel> pixels;
    for (int i = 0; i < SETTLE_FRAMES; ++i)
        pixels = readBack(frame(face).firstTexture);
    ASSERT_TRUE(seen->box);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels.data());
    const std::vector<std::uint8_t> lens(bytes, bytes + pixels.size() * sizeof(Pixel));

    namespace Bounds = LensFetch::SoftSkinBounds;
    const LensFetch::SoftSkinMeasures m = LensFetch::measureSoftSkin(lens, face.bytes, WIDTH, HEIGHT, seen->points);
    EXPECT_LT(m.featureDifference, Bounds::FEATURE_DIFFERENCE) << "the eyes or the lips changed";
    EXPECT_LT(m.noseDifference, Bounds::NOSE_DIFFERENCE) << "the nose's tip or nostrils changed";
    EXPECT_LT(m.cheekVarianceRatio, Bounds::CHEEK_VARIANCE_RATIO) << "a cheek is not smoother";
    EXPECT_LT(m.cheekMeanShift, Bounds::CHEEK_MEAN_SHIFT) << "an edge is smeared into a cheek";
    EXPECT_LT(m.faceMeanShift, Bounds::FACE_MEAN_SHIFT) << "the face's colour changed";
    EXPECT_LT(m.outlineDifference, Bounds::OUTLINE_DIFFERENCE) << "a step at the face's outline";
    EXPECT_TRUE(LensFetch::softSkinKeepsTheFace(m));
}

constexpr const char* MESSI = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

INSTANTIATE_TEST_SUITE_P(RealFaces, SoftSkinTest,
                         ::testing::Values(SoftSkinCase{"messi5", MESSI, false},
                                           SoftSkinCase{"astronaut", ASTRONAUT, false},
                                           SoftSkinCase{"messi5FileCamera", MESSI, true},
                                           SoftSkinCase{"astronautFileCamera", ASTRONAUT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class DemoTextLensTest : public DemoLensTest, public ::testing::WithParamInterface<const char*> {};

// Words over the middle band of a grey picture; the top and bottom fifths stay as they were.
TEST_P(DemoTextLensTest, WritesOverTheMiddleOnly) {
    const CameraFrame grey(nullptr);
    load(GetParam());
    std::vector<Pixel> pixels;
    for (int i = 0; i < 3; ++i)
        pixels = readBack(frame(grey).firstTexture);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
    std::size_t middle = 0, edges = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const std::size_t at = std::size_t(y) * WIDTH + std::size_t(x);
            if (!changed(pixels[at], &grey.bytes[at * 4]))
                continue;
            ++(y > HEIGHT / 5 && y < HEIGHT * 4 / 5 ? middle : edges);
        }
    // A line of 40-pixel letters covers far more than this.
    EXPECT_GT(middle, std::size_t(2000));
    EXPECT_EQ(edges, 0u);
}

INSTANTIATE_TEST_SUITE_P(TextLenses, DemoTextLensTest, ::testing::Values("1008", "1009"),
                         [](const auto& info) { return std::string("lens") + info.param; });

// Zero crossings of one channel's samples.
std::size_t crossings(const std::vector<float>& samples, std::size_t from) {
    std::size_t count = 0;
    for (std::size_t i = from + 1; i < samples.size(); ++i)
        count += (samples[i - 1] < 0) != (samples[i] < 0);
    return count;
}

// The engine's pitch effect in a lens, as the writer stores it: a 440 Hz tone comes out an
// octave higher (twice the zero crossings, within a tenth).
TEST_F(DemoLensTest, AVoiceLensRaisesThePitch) {
    const CameraFrame grey(nullptr);
    Diorel::Infrastructure::SceneLensDescription description;
    description.audioEffect =
        Diorel::Infrastructure::SceneLensAudioEffect{{{"PHASE_VOCODER_ACTIVE", 1}, {"PHASE_VOCODER_PITCH_FACTOR", 12}}};
    core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    useLens(lens(description));
    for (int i = 0; i < 3; ++i)
        frame(grey);
    constexpr int RATE = 44100;
    constexpr std::size_t BLOCK = 4096;
    core_->setAudioParameters({1, static_cast<std::int32_t>(BLOCK), RATE});
    std::vector<float> in(BLOCK * 16), out;
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / RATE));
    for (std::size_t start = 0; start < in.size(); start += BLOCK) {
        std::vector<float> block(in.begin() + std::ptrdiff_t(start), in.begin() + std::ptrdiff_t(start + BLOCK));
        core_->processAudio(block.data(), block.size());
        out.insert(out.end(), block.begin(), block.end());
    }
    // Past the effect's start-up.
    const std::size_t from = 4 * BLOCK;
    const double ratio = double(crossings(out, from)) / double(crossings(in, from));
    EXPECT_NEAR(ratio, 2.0, 0.2);
}

}  // namespace
}  // namespace BV
