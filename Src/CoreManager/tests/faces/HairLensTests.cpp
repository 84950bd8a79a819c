// A hair lens (a Head with simulated strands around a sphere collider) run through the
// engine's frame call on a real face: the strands hang from the tracked head, fall under
// gravity around the collider and move with the head; in fallback mode the static ribbons
// show instead.

#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"
#include "Src/Diorel/Components/Head.h"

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

    // The head's centre on the output and the scale (pixels per scene unit) there: the
    // Candide origin through the camera (focal length 1000 pixels), placed in the scene at
    // the Head's scale.
    std::pair<glm::vec2, float> projectedHead() const {
        const glm::vec3 origin = *seen->candide;
        return {
            glm::vec2(WIDTH / 2.0f + 1000.0f * origin.x / -origin.z, HEIGHT / 2.0f - 1000.0f * origin.y / -origin.z),
            1000.0f / (-origin.z * Diorel::HeadConstants::CANDIDE_TO_SCENE)};
    }

    std::vector<Pixel> untilFit(const CameraFrame& face) {
        std::vector<Pixel> pixels;
        int frames = 0;
        while (!seen->candide && frames++ < MAX_FRAMES_TO_FIND)
            pixels = readBack(frame(face).primary);
        return readBack(frame(face).primary);
    }

    Diorel::Infrastructure::SceneLensHair hair;
    std::shared_ptr<FacesSeen> seen;
};

TEST_F(HairLensTest, SimulatedStrandsHangFromTheHeadOutsideItsColliderAndFall) {
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    start(false);
    EXPECT_EQ(hairPixels(readBack(frame(CameraFrame(nullptr)).primary), {}).count, 0u) << "no face, no hair";

    std::vector<Pixel> pixels = untilFit(face);
    ASSERT_TRUE(seen->candide) << "no fit";
    glm::vec2 centre;
    float scale = 0.0f;
    std::tie(centre, scale) = projectedHead();
    const HairPixels first = hairPixels(pixels, centre);
    ASSERT_GT(first.count, 100u) << "the strands show";
    // The roots start above the head's middle, pointing outwards and upwards.
    EXPECT_LT(first.lowestRow, centre.y);
    // A second of frames: the strands fall down around the sphere, sinking into it no more
    // than twice its contact offset (1 unit), as the penalty contact lets them.
    HairPixels later;
    for (int i = 0; i < 30; ++i) {
        pixels = readBack(frame(face).primary);
        std::tie(centre, scale) = projectedHead();
        later = hairPixels(pixels, centre);
        EXPECT_GT(later.nearest, 0.8f * hair.headRadius * scale) << "frame " << i;
    }
    EXPECT_GT(later.lowestRow, centre.y) << "the tips hang below the head's middle";
    // Everything stays within the strands' reach of the head.
    const auto withinReach = [&](const std::vector<Pixel>& out, glm::vec2 head) {
        const float reach = (1.05f * hair.headRadius + hair.strandLength + 2.0f) * scale;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                if (isHair(out[std::size_t(y) * WIDTH + std::size_t(x)]) &&
                    glm::length(glm::vec2(x, y) - head) >= reach)
                    return false;
        return true;
    };
    EXPECT_TRUE(withinReach(pixels, centre));

    // The face moves right: the hair goes with the head.
    const CameraFrame moved(&picture, static_cast<int>(SHIFT));
    const glm::vec2 before = centre;
    const glm::vec2 hairBefore = later.centroid;
    for (int i = 0; i < MAX_FRAMES_TO_FIND && projectedHead().first.x < before.x + 0.8f * SHIFT; ++i)
        frame(moved);
    for (int i = 0; i < 30; ++i)
        pixels = readBack(frame(moved).primary);
    std::tie(centre, scale) = projectedHead();
    ASSERT_NEAR(centre.x - before.x, SHIFT, 0.2f * SHIFT) << "the tracker follows the face";
    const HairPixels after = hairPixels(pixels, centre);
    EXPECT_NEAR(after.centroid.x - hairBefore.x, centre.x - before.x, 0.25f * SHIFT);
    EXPECT_TRUE(withinReach(pixels, centre));
}

TEST_F(HairLensTest, FallbackRibbonsShowAroundTheHead) {
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);
    start(true);
    std::vector<Pixel> pixels = untilFit(face);
    ASSERT_TRUE(seen->candide) << "no fit";
    for (int i = 0; i < 5; ++i)
        pixels = readBack(frame(face).primary);
    const auto [centre, scale] = projectedHead();
    const HairPixels ribbons = hairPixels(pixels, centre);
    ASSERT_GT(ribbons.count, 100u) << "the ribbons show";
    // The static strands as modelled: from just outside the sphere outwards, above the middle.
    EXPECT_GT(ribbons.nearest, hair.headRadius * scale);
    EXPECT_LT(ribbons.lowestRow, centre.y);
    EXPECT_LT(glm::length(ribbons.centroid - centre), (hair.headRadius + hair.strandLength) * scale);
}

}  // namespace
}  // namespace BV
