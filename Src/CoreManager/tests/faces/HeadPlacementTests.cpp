// Where a head-attached quad sits on the real face: the example head lens (a Head at the
// Candide centre holding a 20-unit magenta quad) through the engine's frame call on
// messi5.jpg, with the face landmarks of the trained face mesh (when the models folder
// holds its networks) and of the fitted models. The quad is centred on the face the
// frontal cascade finds.

#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace BV {
namespace {

using namespace FaceLensTesting;

class HeadPlacement : public FaceLensTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        Tracking::Face::FaceMeshPipeline::setTrainedLandmarksAllowed(true);
        FaceLensTest::TearDown();
    }
};

TEST_P(HeadPlacement, TheHeadsQuadIsCentredOnTheFaceBox) {
    Tracking::Face::FaceMeshPipeline::setTrainedLandmarksAllowed(GetParam());
    Diorel::Infrastructure::SceneLensDescription description;
    description.head = Diorel::Infrastructure::SceneLensHead{};
    const ImageBase picture(REAL_PICTURE, true, false);
    const CameraFrame face(&picture);

    core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto seen = std::make_shared<FacesSeen>();
    core_->addTrackingDataConsumer(seen);
    useLens(lens(description));
    int frames = 0;
    while (!seen->candide && frames++ < MAX_FRAMES_TO_FIND)
        frame(face);
    ASSERT_TRUE(seen->candide) << "no perspective fit after " << frames << " frames";
    const std::vector<Pixel> pixels = readBack(frame(face).firstTexture);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH) * HEIGHT);

    // The quad's magenta pixels, their bounding box's centre.
    glm::ivec2 low(WIDTH, HEIGHT), high(-1, -1);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const Pixel& p = pixels[std::size_t(y) * WIDTH + std::size_t(x)];
            if (p[0] > 200 && p[1] < 60 && p[2] > 200) {
                low = glm::min(low, glm::ivec2(x, y));
                high = glm::max(high, glm::ivec2(x, y));
            }
        }
    ASSERT_GE(high.x, 0) << "no quad drawn";
    const glm::vec2 quad = (glm::vec2(low) + glm::vec2(high) + 1.0f) / 2.0f;
    // The frontal cascade's face in the picture, [227, 94, 37 × 37], doubled and centred.
    const glm::vec2 offset((WIDTH - 2 * picture.width) / 2, (HEIGHT - 2 * picture.height) / 2);
    const float faceWidth = 2.0f * 37;
    const glm::vec2 box = offset + 2.0f * glm::vec2(227 + 37 / 2.0f, 94 + 37 / 2.0f);
    EXPECT_LE(glm::distance(quad, box), 0.1f * faceWidth)
        << "quad centre " << quad.x << ", " << quad.y << " (" << low.x << ".." << high.x << "), face box centre "
        << box.x << ", " << box.y;
}

INSTANTIATE_TEST_SUITE_P(Landmarks, HeadPlacement, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "TrainedFaceMesh" : "FittedModels");
                         });

}  // namespace
}  // namespace BV
