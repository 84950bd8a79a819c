// A hair lens (a Head with simulated strands around a sphere collider) run through the
// engine's frame call on a real face: the strands hang from the tracked head, fall under
// gravity around the collider and move with the head; in fallback mode the static ribbons
// show instead.

#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"
#include "Src/Diorel/Components/Tracking/Head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <vector>

namespace BV {
namespace {

using namespace FaceLensTesting;

const glm::vec4 HAIR_COLOUR{1.0f, 0.5f, 0.0f, 1.0f};
// How far the face moves in the second part, in output pixels.
constexpr float SHIFT = 80.0f;

bool isHair(const Pixel& p) { return p[0] > 230 && p[1] > 100 && p[1] < 155 && p[2] < 30; }

// The hair pixels of an output: their count, the lowest row and the nearest to a point.
struct HairPixels {
    std::size_t count = 0;
    int lowestRow = -1;
    float nearest = 1e9f;
    glm::vec2 centroid{0.0f};
};

HairPixels hairPixels(const std::vector<Pixel>& pixels, glm::vec2 centre) {
    HairPixels out;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            if (isHair(pixels[std::size_t(y) * WIDTH + std::size_t(x)])) {
                ++out.count;
                out.lowestRow = std::max(out.lowestRow, y);
                out.nearest = std::min(out.nearest, glm::length(glm::vec2(x, y) - centre));
                out.centroid += glm::vec2(x, y);
            }
    if (out.count)
        out.centroid /= static_cast<float>(out.count);
    return out;
}

class HairLensTest : public FaceLensTest {
protected:
    // The lens's hair on the face until the Candide fit; then the frame after it.
    void start(bool fallback) {
        Diorel::Infrastructure::SceneLensDescription description;
        description.hair = Diorel::Infrastructure::SceneLensHair{};
        description.hair->fallbackMode = fallback;
        description.hair->colour = HAIR_COLOUR;
        hair = *description.hair;
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        seen = std::make_shared<FacesSeen>();
        core_->addTrackingDataConsumer(seen);
        useLens(lens(description));
    }

    // The head's centre on the output and the scale (pixels per scene unit) there, as the
    // next frame draws it (the scene places its Head from the data delivered before): the
    // Candide origin through the camera (focal length 1000 pixels), placed in the scene at
    // the Head's scale.
    std::pair<glm::vec2, float> projectedHead() const {
        const glm::vec3 origin = *seen->candide;
        return {
            glm::vec2(WIDTH / 2.0f + 1000.0f * origin.x / -origin.z, HEIGHT / 2.0f - 1000.0f * origin.y / -origin.z),
            1000.0f / (-origin.z * Diorel::HeadConstants::CANDIDE_TO_SCENE)};
    }

    // One frame with the head placed as it is drawn in it.
    struct Drawn {
        std::vector<Pixel> pixels;
        glm::vec2 centre{0.0f};
        float scale = 0.0f;
    };
    Drawn drawn(const CameraFrame& camera) {
        Drawn out;
        std::tie(out.centre, out.scale) = projectedHead();
        out.pixels = readBack(frame(camera).firstTexture);
        return out;
    }

    // Frames of the face until the Candide fit.
    bool untilFit(const CameraFrame& face) {
        for (int frames = 0; !seen->candide && frames < MAX_FRAMES_TO_FIND; ++frames)
            frame(face);
        return seen->candide.has_value();
    }

    Diorel::Infrastructure::SceneLensHair hair;
    std::shared_ptr<FacesSeen> seen;
};

TEST_F(HairLensTest, SimulatedStrandsHangFromTheHeadOutsideItsColliderAndFall) {
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    start(false);
    EXPECT_EQ(hairPixels(readBack(frame(CameraFrame(nullptr)).firstTexture), {}).count, 0u) << "no face, no hair";

    ASSERT_TRUE(untilFit(face)) << "no fit";
    Drawn now = drawn(face);
    const HairPixels first = hairPixels(now.pixels, now.centre);
    ASSERT_GT(first.count, 100u) << "the strands show";
    // The roots start above the head's middle, pointing outwards and upwards.
    EXPECT_LT(first.lowestRow, now.centre.y);
    // A second of frames: the strands bend down onto the sphere and stay on it, never
    // reaching the middle half of the head (its penalty contact gives a little under their
    // weight, and they swing in front of it as they settle); without the collider they end
    // up across the face.
    HairPixels later;
    for (int i = 0; i < 30; ++i) {
        now = drawn(face);
        later = hairPixels(now.pixels, now.centre);
        EXPECT_GT(later.nearest, 0.5f * hair.headRadius * now.scale) << "frame " << i;
    }
    EXPECT_GT(later.lowestRow, first.lowestRow + 3.0f * now.scale) << "the strands fell";
    // Everything stays within the strands' reach of the head.
    const auto withinReach = [&](const Drawn& out) {
        const float reach = (1.05f * hair.headRadius + hair.strandLength + 2.0f) * out.scale;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                if (isHair(out.pixels[std::size_t(y) * WIDTH + std::size_t(x)]) &&
                    glm::length(glm::vec2(x, y) - out.centre) >= reach)
                    return false;
        return true;
    };
    EXPECT_TRUE(withinReach(now));

    // The face moves right: the hair goes with the head.
    const CameraFrame moved(&picture, static_cast<int>(SHIFT));
    const glm::vec2 before = now.centre;
    const glm::vec2 hairBefore = later.centroid;
    for (int i = 0; i < MAX_FRAMES_TO_FIND && projectedHead().first.x < before.x + 0.8f * SHIFT; ++i)
        frame(moved);
    for (int i = 0; i < 30; ++i)
        now = drawn(moved);
    ASSERT_NEAR(now.centre.x - before.x, SHIFT, 0.2f * SHIFT) << "the tracker follows the face";
    const HairPixels after = hairPixels(now.pixels, now.centre);
    EXPECT_NEAR(after.centroid.x - hairBefore.x, now.centre.x - before.x, 0.25f * SHIFT);
    EXPECT_TRUE(withinReach(now));

    // On grey the face is lost and the hair goes with it.
    const CameraFrame grey(nullptr);
    for (int i = 0; seen->faces != 0 && i < MAX_FRAMES_TO_LOSE; ++i)
        frame(grey);
    ASSERT_EQ(seen->faces, 0u);
    EXPECT_EQ(hairPixels(readBack(frame(grey).firstTexture), now.centre).count, 0u) << "hidden with the face";
}

TEST_F(HairLensTest, FallbackRibbonsShowAroundTheHead) {
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    start(true);
    ASSERT_TRUE(untilFit(face)) << "no fit";
    Drawn now;
    for (int i = 0; i < 5; ++i)
        now = drawn(face);
    const float scale = now.scale;
    const glm::vec2 centre = now.centre;
    const HairPixels ribbons = hairPixels(now.pixels, centre);
    ASSERT_GT(ribbons.count, 100u) << "the ribbons show";
    // The static strands as modelled: from just outside the sphere outwards, above the middle.
    EXPECT_GT(ribbons.nearest, hair.headRadius * scale);
    EXPECT_LT(ribbons.lowestRow, centre.y);
    EXPECT_LT(glm::length(ribbons.centroid - centre), (hair.headRadius + hair.strandLength) * scale);
}

}  // namespace
}  // namespace BV
