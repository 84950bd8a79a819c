// A lens with face event scripts, run through the engine's frame call on a real
// face and then on grey frames: the face tracker of the engine's tracking
// manager finds the face, extracts it into the tracking data, and the scene's
// face events fire from it.

#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace BV {
namespace {

using namespace FaceLensTesting;

// The local variance of a picture over a square: each pixel's squared distance from the
// mean of its 3 × 3 neighbourhood, over the colour channels, summed.
double localVariance(const std::uint8_t* rgba, glm::ivec2 from, glm::ivec2 to) {
    // The caller must keep the square at least one pixel inside the frame, since the neighbourhood
    // reads one pixel past each side and nothing checks bounds. `to` is exclusive, and rows are
    // taken to be WIDTH pixels of four bytes.
    double sum = 0;
    for (int y = from.y; y < to.y; ++y)
        for (int x = from.x; x < to.x; ++x)
            for (int c = 0; c < 3; ++c) {
                double mean = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        mean += rgba[(std::size_t(y + dy) * WIDTH + std::size_t(x + dx)) * 4 + std::size_t(c)];
                // `mean` holds the sum of nine samples until it is divided here. For a pixel of
                // 109 among eight of 100 the sum is 909, the mean 101, d is 8 and 64 is added; a
                // flat patch adds 0.
                const double d = rgba[(std::size_t(y) * WIDTH + std::size_t(x)) * 4 + std::size_t(c)] - mean / 9.0;
                sum += d * d;
            }
    // The total is not divided by the pixel count, so two results compare only over squares of the
    // same size.
    return sum;
}

// Both script handlers only print, so the captured user lines serve as the record of which events
// fired, how often and in what order.
TEST_F(FaceLensTest, ScriptsSeeTheRealFaceFoundThenLostOnGrey) {
    const Diorel::Infrastructure::SceneLensScript script{"scripts/faces.js",
                                                         R"(
script.createEvent('FaceFoundEvent').bind(function () { print('face found'); });
script.createEvent('FaceLostEvent').bind(function () { print('face lost'); });
)",
                                                         {}};
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    const CameraFrame grey(nullptr);

    core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto seen = std::make_shared<FacesSeen>();
    core_->addTrackingDataConsumer(seen);
    // Capturing starts before the lens is loaded, so a line printed during loading would also be
    // in the list and fail the exact comparisons below.
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    useLens(lens({true, std::nullopt, {script}}));

    // The number of frames needed varies because detection runs beside them, so the loop polls the
    // consumer up to a limit. The face test comes first in the condition, so on success `frames`
    // is the number of frames rendered.
    int frames = 0;
    while (seen->faces == 0 && frames++ < MAX_FRAMES_TO_FIND)
        frame(face);
    // Exactly one face is required: a second detection would also end the loop, and the centre
    // read below is that of the first entry only.
    ASSERT_EQ(seen->faces, 1u) << "no face after " << frames << " frames";
    // The nose lies on the face the frontal cascade finds in the picture
    // (about [227, 94, 37 × 37]), doubled, centred and grown by a fifth.
    const glm::vec2 offset((WIDTH - 2 * picture.width) / 2, (HEIGHT - 2 * picture.height) / 2);
    // The growth is a tenth of 37, or 3.7 picture pixels, on each side, so x runs from 223.3 to
    // 267.7 in the picture. With a picture 500 pixels wide the offset is 140 and the output range
    // is 586.6 to 675.4. The offset matches CameraFrame's placement as long as the doubled picture
    // fits the frame.
    const glm::vec2 faceMin = offset + 2.0f * glm::vec2(227 - 0.1f * 37, 94 - 0.1f * 37);
    const glm::vec2 faceMax = offset + 2.0f * glm::vec2(227 + 1.1f * 37, 94 + 1.1f * 37);
    // The centre is a fraction of the frame, so it is scaled to output pixels before it is
    // compared with the box.
    const glm::vec2 nose = seen->centre * glm::vec2(WIDTH, HEIGHT);
    EXPECT_GE(nose.x, faceMin.x);
    EXPECT_GE(nose.y, faceMin.y);
    EXPECT_LE(nose.x, faceMax.x);
    EXPECT_LE(nose.y, faceMax.y);
    // The tracker's result reaches the scene a frame later, so one more frame is needed before the
    // event can be expected in the log.
    frame(face);
    EXPECT_EQ(userLines(capture), std::vector<std::string>{"face found"});

    frames = 0;
    while (seen->faces != 0 && frames++ < MAX_FRAMES_TO_LOSE)
        frame(grey);
    ASSERT_EQ(seen->faces, 0u);
    frame(grey);
    // Comparing the whole list also shows that neither event fired twice over all the frames in
    // between.
    EXPECT_EQ(userLines(capture), (std::vector<std::string>{"face found", "face lost"}));
}

TEST_F(FaceLensTest, AHeadHoldsItsQuadOnTheRealFaceAndHidesItOnGrey) {
    Diorel::Infrastructure::SceneLensDescription description;
    // The default head's quad is recognised below by its colour alone.
    description.head = Diorel::Infrastructure::SceneLensHead{};
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    const CameraFrame grey(nullptr);

    core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto seen = std::make_shared<FacesSeen>();
    core_->addTrackingDataConsumer(seen);
    useLens(lens(description));

    // Strong red and blue with little green: the grey background, at 128 in each channel, fails
    // the first condition.
    const auto quad = [](const Pixel& p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; };
    std::vector<Pixel> pixels = readBack(frame(grey).firstTexture);
    // `readBack` returns an empty vector when the output is no GL texture. Without this check the
    // count below would be 0 for the wrong reason, and later indexing would run out of range.
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), quad), 0) << "no face, no quad";

    int frames = 0;
    // The wait is for the perspective fit, not just a face: the consumer can report a face while
    // `candide` is still empty, and the projection below needs it.
    while (!seen->candide && frames++ < MAX_FRAMES_TO_FIND)
        pixels = readBack(frame(face).firstTexture);
    ASSERT_TRUE(seen->candide) << "no perspective fit after " << frames << " frames";
    // The frame after the fit: the scene reads the data the tracker delivered.
    pixels = readBack(frame(face).firstTexture);
    // Each delivery of tracking data resets `candide`, so the extra frame may have cleared it; it
    // is checked again before it is dereferenced.
    ASSERT_TRUE(seen->candide);
    // The Candide origin through the camera (focal length 1000 pixels, y up, looking
    // down -z), on the face the frontal cascade finds in the picture.
    const glm::vec3 origin = *seen->candide;
    // The projection divides by -z, so a zero depth would break it and a positive z would mirror
    // the point.
    ASSERT_LT(origin.z, 0.0f) << "in front of the camera";
    // An origin of (10, 5, -100) lands at x = 640 + 100 = 740 and y = 360 - 50 = 310; y is
    // subtracted because output rows count downwards.
    const glm::vec2 probe(WIDTH / 2.0f + 1000.0f * origin.x / -origin.z,
                          HEIGHT / 2.0f - 1000.0f * origin.y / -origin.z);
    const glm::vec2 offset((WIDTH - 2 * picture.width) / 2, (HEIGHT - 2 * picture.height) / 2);
    const glm::vec2 faceMin = offset + 2.0f * glm::vec2(227 - 0.1f * 37, 94 - 0.1f * 37);
    const glm::vec2 faceMax = offset + 2.0f * glm::vec2(227 + 1.1f * 37, 94 + 1.1f * 37);
    EXPECT_GE(probe.x, faceMin.x);
    EXPECT_GE(probe.y, faceMin.y);
    EXPECT_LE(probe.x, faceMax.x);
    EXPECT_LE(probe.y, faceMax.y);
    // Coordinates are truncated to whole pixels and not checked against the frame. `pixels` is
    // captured by reference, so the lambda reads whichever frame was read back last.
    const auto at = [&](glm::vec2 p) { return pixels[std::size_t(int(p.y)) * WIDTH + std::size_t(int(p.x))]; };
    EXPECT_TRUE(quad(at(probe))) << "the quad covers the face at " << probe.x << ", " << probe.y;
    // The grown face box is 2 * 44.4 = 88.8 pixels tall, so moving 120 down from any point in it
    // ends below the box.
    EXPECT_FALSE(quad(at(probe + glm::vec2(0, 120)))) << "and stays on it";

    frames = 0;
    while (seen->faces != 0 && frames++ < MAX_FRAMES_TO_LOSE)
        frame(grey);
    ASSERT_EQ(seen->faces, 0u);
    // The scene needs one frame more after the loss is reported before the quad can be expected to
    // be gone.
    pixels = readBack(frame(grey).firstTexture);
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), quad), 0) << "hidden with the face";
}

TEST_F(FaceLensTest, TheFaceMeshCoversTheRealFaceAndHidesOnGrey) {
    Diorel::Infrastructure::SceneLensDescription description;
    description.faceMesh = Diorel::Infrastructure::SceneLensFaceMesh{};
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    const CameraFrame grey(nullptr);

    core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto seen = std::make_shared<FacesSeen>();
    core_->addTrackingDataConsumer(seen);
    useLens(lens(description));

    // Strong green and blue with little red, which the grey background also fails.
    const auto mesh = [](const Pixel& p) { return p[0] < 60 && p[1] > 200 && p[2] > 200; };
    std::vector<Pixel> pixels = readBack(frame(grey).firstTexture);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), mesh), 0) << "no face, no mesh";

    // Only the tracking state matters here, so nothing is read back. `pixels` still holds the grey
    // frame, which makes the next loop render at least once.
    int frames = 0;
    while (!seen->candide && frames++ < MAX_FRAMES_TO_FIND)
        frame(face);
    ASSERT_TRUE(seen->candide) << "no fit after " << frames << " frames";
    // The Head shows the visual from the fit on; the drawn provider fills from the next data.
    for (int i = 0; i < 30 && std::count_if(pixels.begin(), pixels.end(), mesh) == 0; ++i)
        pixels = readBack(frame(face).firstTexture);
    // The face could have been lost during those extra frames, which would make the position
    // checks below meaningless.
    ASSERT_EQ(seen->faces, 1u);
    // The face the frontal cascade finds in the picture, doubled and centred: the mesh
    // lies on its middle and nowhere near the picture's corners.
    const glm::vec2 offset((WIDTH - 2 * picture.width) / 2, (HEIGHT - 2 * picture.height) / 2);
    // Here the box is not grown. With a 500 × 300 picture the offset is (140, 60), the box runs
    // from (594, 248) to (668, 322) and its middle is (631, 285).
    const glm::vec2 faceMin = offset + 2.0f * glm::vec2(227, 94);
    const glm::vec2 faceMax = offset + 2.0f * glm::vec2(227 + 37, 94 + 37);
    const auto at = [&](glm::vec2 p) { return pixels[std::size_t(int(p.y)) * WIDTH + std::size_t(int(p.x))]; };
    const glm::vec2 middle = 0.5f * (faceMin + faceMax);
    EXPECT_TRUE(mesh(at(middle))) << "the mesh covers the face at " << middle.x << ", " << middle.y;
    std::size_t inside = 0, outside = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            if (mesh(pixels[std::size_t(y) * WIDTH + std::size_t(x)])) {
                // The mesh may reach past the cascade's box, by 40 pixels on three sides and 60 at
                // the top. In the example above that allows x from 554 to 708 and y from 188 to
                // 362.
                const bool near =
                    x >= faceMin.x - 40 && x <= faceMax.x + 40 && y >= faceMin.y - 60 && y <= faceMax.y + 40;
                ++(near ? inside : outside);
            }
    // The box is 74 × 74 = 5476 pixels, so more than 1642 mesh pixels must lie near the face; a
    // few stray ones are not enough.
    EXPECT_GT(inside, std::size_t(0.3f * (faceMax.x - faceMin.x) * (faceMax.y - faceMin.y)));
    EXPECT_EQ(outside, 0u) << "the mesh stays on the face";
    // Both points lie 10 pixels inside the shown picture, at its top left and bottom right: (150,
    // 70) and (1130, 650) for a 500 × 300 picture.
    for (const glm::vec2 corner :
         {offset + glm::vec2(10, 10), offset + 2.0f * glm::vec2(picture.width, picture.height) - glm::vec2(10, 10)})
        EXPECT_FALSE(mesh(at(corner)));

    frames = 0;
    while (seen->faces != 0 && frames++ < MAX_FRAMES_TO_LOSE)
        frame(grey);
    ASSERT_EQ(seen->faces, 0u);
    pixels = readBack(frame(grey).firstTexture);
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), mesh), 0) << "hidden with the face";
}

TEST_F(FaceLensTest, AFaceMaskMapsItsCheckerOntoTheRealFaceOnly) {
    Diorel::Infrastructure::SceneLensDescription description;
    description.faceMask = Diorel::Infrastructure::SceneLensFaceMask{};
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    const CameraFrame grey(nullptr);

    core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto seen = std::make_shared<FacesSeen>();
    core_->addTrackingDataConsumer(seen);
    useLens(lens(description));

    // The checker's red and blue squares; the picture holds neither so pure.
    const auto red = [](const Pixel& p) { return p[0] > 220 && p[1] < 30 && p[2] < 30; };
    const auto blue = [](const Pixel& p) { return p[0] < 30 && p[1] < 30 && p[2] > 220; };
    // No pixel can be both red and blue under these limits, so the count below can treat every
    // checker pixel that is not red as blue.
    const auto checker = [&](const Pixel& p) { return red(p) || blue(p); };
    std::vector<Pixel> pixels = readBack(frame(grey).firstTexture);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), checker), 0) << "no face, no mask";

    int frames = 0;
    // A reported face is enough to go on, without a perspective fit; the loop after this one gives
    // the mask up to 30 frames to appear.
    while (seen->faces == 0 && frames++ < MAX_FRAMES_TO_FIND)
        frame(face);
    ASSERT_EQ(seen->faces, 1u) << "no face after " << frames << " frames";
    for (int i = 0; i < 30 && std::count_if(pixels.begin(), pixels.end(), checker) == 0; ++i)
        pixels = readBack(frame(face).firstTexture);
    ASSERT_EQ(seen->faces, 1u);
    const glm::vec2 offset((WIDTH - 2 * picture.width) / 2, (HEIGHT - 2 * picture.height) / 2);
    const glm::vec2 faceMin = offset + 2.0f * glm::vec2(227, 94);
    const glm::vec2 faceMax = offset + 2.0f * glm::vec2(227 + 37, 94 + 37);
    std::size_t reds = 0, blues = 0, outside = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const Pixel& p = pixels[std::size_t(y) * WIDTH + std::size_t(x)];
            if (!checker(p))
                continue;
            const bool near = x >= faceMin.x - 40 && x <= faceMax.x + 40 && y >= faceMin.y - 60 && y <= faceMax.y + 40;
            if (!near)
                ++outside;
            else
                ++(red(p) ? reds : blues);
        }
    const float area = (faceMax.x - faceMin.x) * (faceMax.y - faceMin.y);
    EXPECT_GT(reds + blues, std::size_t(0.3f * area)) << "the mask covers the face";
    // Counting the colours apart catches a mask that covers the face with one flat colour, which
    // the total alone would accept. Each needs more than 273 of the 5476 pixels.
    EXPECT_GT(reds, std::size_t(0.05f * area)) << "both squares of the checker show";
    EXPECT_GT(blues, std::size_t(0.05f * area)) << "both squares of the checker show";
    EXPECT_EQ(outside, 0u) << "the mask stays on the face";

    frames = 0;
    while (seen->faces != 0 && frames++ < MAX_FRAMES_TO_LOSE)
        frame(grey);
    ASSERT_EQ(seen->faces, 0u);
    pixels = readBack(frame(grey).firstTexture);
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), checker), 0) << "hidden with the face";
}

TEST_F(FaceLensTest, TheRetouchSmoothsTheRealFaceOnly) {
    Diorel::Infrastructure::SceneLensDescription description;
    description.retouch = Diorel::Infrastructure::SceneLensRetouch{};
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    const CameraFrame grey(nullptr);

    core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto seen = std::make_shared<FacesSeen>();
    core_->addTrackingDataConsumer(seen);
    useLens(lens(description));

    int frames = 0;
    while (seen->faces == 0 && frames++ < MAX_FRAMES_TO_FIND)
        frame(face);
    ASSERT_EQ(seen->faces, 1u) << "no face after " << frames << " frames";
    const glm::vec2 offset((WIDTH - 2 * picture.width) / 2, (HEIGHT - 2 * picture.height) / 2);
    const glm::vec2 faceMin = offset + 2.0f * glm::vec2(227, 94);
    const glm::vec2 faceMax = offset + 2.0f * glm::vec2(227 + 37, 94 + 37);
    // Compares an output with the camera frame of the face, so it is meaningful only for a frame
    // rendered from `face`.
    const auto changedOutside = [&](const std::vector<Pixel>& pixels) {
        std::size_t changed = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                const bool near =
                    x >= faceMin.x - 40 && x <= faceMax.x + 40 && y >= faceMin.y - 60 && y <= faceMax.y + 40;
                // The camera bytes and the output share one layout, so the same x and y address
                // the same point in both.
                const std::uint8_t* in = &face.bytes[(std::size_t(y) * WIDTH + std::size_t(x)) * 4];
                const Pixel& out = pixels[std::size_t(y) * WIDTH + std::size_t(x)];
                // A difference of 2 levels per channel is tolerated: 120 becoming 118 passes, 117
                // counts as changed. The bytes are promoted to int, so the subtraction can go
                // negative without wrapping.
                if (!near &&
                    (std::abs(out[0] - in[0]) > 2 || std::abs(out[1] - in[1]) > 2 || std::abs(out[2] - in[2]) > 2))
                    ++changed;
            }
        return changed;
    };
    // The middle of the face, which the landmark mesh covers.
    const glm::ivec2 middle((faceMin + faceMax) / 2.0f);
    // A square of 24 × 24 pixels, well within the 74-pixel face box, so the background does not
    // enter the measure.
    const glm::ivec2 from = middle - glm::ivec2(12), to = middle + glm::ivec2(12);
    const double before = localVariance(face.bytes.data(), from, to);
    // A flat patch would have nothing to smooth, and no result could fall below 0.7 * 0.
    ASSERT_GT(before, 0.0);
    std::vector<Pixel> pixels;
    // Starting from `before` makes the loop run at least once, so `pixels` is filled. It ends at
    // the first frame whose variance is under 70 % of the input's, for example 699 against 1000.
    double after = before;
    for (int i = 0; i < 30 && after >= 0.7 * before; ++i) {
        pixels = readBack(frame(face).firstTexture);
        ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);
        // Pixel is an array of four bytes and the vector is contiguous, so it can be read as plain
        // RGBA.
        after = localVariance(reinterpret_cast<const std::uint8_t*>(pixels.data()), from, to);
    }
    ASSERT_EQ(seen->faces, 1u);
    EXPECT_LT(after, 0.7 * before) << "the skin is smoothed at " << middle.x << ", " << middle.y;
    // This looks at the very frame in which the smoothing was measured, so both results hold for
    // the same output.
    EXPECT_EQ(changedOutside(pixels), 0u) << "and nothing away from the face";

    frames = 0;
    while (seen->faces != 0 && frames++ < MAX_FRAMES_TO_LOSE)
        frame(grey);
    ASSERT_EQ(seen->faces, 0u);
    pixels = readBack(frame(grey).firstTexture);
    // The retouch has no colour of its own to search for; instead red and green must come back as
    // exactly 128, with no tolerance.
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](const Pixel& p) { return p[0] != GREY || p[1] != GREY; }),
              0)
        << "hidden with the face";
}

}  // namespace
}  // namespace BV
