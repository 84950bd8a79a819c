// A face lens (mask, retouch and face mesh, all hidden until a face is tracked) run through
// the engine's frame call on a real face: asked to warm up (as a host does beside a switch),
// it draws all of them once while its first frame is prepared, so that the frames where the
// face is found build no program, and what they show is what they show without it. Asked
// but never prepared, nothing draws it: the frames draw only themselves.

#include "Src/CoreManager/tests/faces/FaceLensTestSupport.h"
#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/EffectsManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace BV {
namespace {

using namespace FaceLensTesting;

struct LensRun {
    std::uint32_t programsBuiltInFrames = 0;
    std::vector<std::vector<Pixel>> shown;
};

enum class WarmUp { NONE, ASKED_ONLY, WHILE_PREPARING };

class FaceLensWarmUpTest : public FaceLensTest {
protected:
    LensRun run(WarmUp warmUp) {
        Diorel::Infrastructure::SceneLensDescription description;
        description.faceMask = Diorel::Infrastructure::SceneLensFaceMask{};
        description.retouch = Diorel::Infrastructure::SceneLensRetouch{};
        description.faceMesh = Diorel::Infrastructure::SceneLensFaceMesh{};
        const ImageBase picture(REAL_PICTURE, true, false);
        const CameraFrame face(&picture);
        const CameraFrame grey(nullptr);
        // A new engine and GL context each time: programs are kept per context.
        core_.reset();
        host_ = std::make_unique<Testing::GLTestContext>();
        seconds_ = 0;
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        auto seen = std::make_shared<FacesSeen>();
        core_->addTrackingDataConsumer(seen);
        useLens(lens(description));
        const auto effect = core_->getEffectsManager().getComplexEffect();
        EXPECT_TRUE(effect && effect->getDiorelScene());
        if (!effect || !effect->getDiorelScene())
            return {};
        if (warmUp != WarmUp::NONE)
            effect->requestDrawWarmUp();
        if (warmUp == WarmUp::WHILE_PREPARING) {
            core_->prepareFirstFrame(grey.image, grey.config);
            EXPECT_FALSE(effect->isDrawWarmUpRequested()) << "drawn while the first frame was prepared";
        }
        LensRun result;
        result.shown.push_back(readBack(frame(grey).firstTexture));
        int frames = 0;
        while (!seen->candide && frames++ < MAX_FRAMES_TO_FIND)
            frame(face);
        EXPECT_TRUE(seen->candide) << "no fit after " << frames << " frames";
        for (int i = 0; i < 5; ++i)
            frame(face);
        result.shown.push_back(readBack(frame(face).firstTexture));
        result.programsBuiltInFrames = effect->getDiorelScene()->getStatistics(true).shadersCompiled;
        if (warmUp == WarmUp::ASKED_ONLY) {
            EXPECT_TRUE(effect->isDrawWarmUpRequested()) << "no frame drew the warm-up";
        }
        return result;
    }
};

TEST_F(FaceLensWarmUpTest, AWarmedUpFaceLensBuildsNoProgramInItsFramesWhenTheFaceShows) {
    const LensRun cold = run(WarmUp::NONE);
    EXPECT_GT(cold.programsBuiltInFrames, 0u) << "without the warm-up the frames build the visuals' programs";
    const auto visible = [](const std::vector<Pixel>& pixels) {
        return std::count_if(pixels.begin(), pixels.end(),
                             [](const Pixel& p) { return p[0] < 60 && p[1] > 200 && p[2] > 200; });
    };
    EXPECT_GT(visible(cold.shown[1]), 0) << "the face mesh shows on the face";
    EXPECT_GT(run(WarmUp::ASKED_ONLY).programsBuiltInFrames, 0u) << "asked for only, the frames build the programs";
    const LensRun warm = run(WarmUp::WHILE_PREPARING);
    EXPECT_EQ(warm.programsBuiltInFrames, 0u);
    ASSERT_EQ(cold.shown.size(), warm.shown.size());
    EXPECT_TRUE(cold.shown[0] == warm.shown[0]) << "the first frame shows the same";
    EXPECT_GT(visible(warm.shown[1]), 0) << "the face mesh shows on the face";
}

}  // namespace
}  // namespace BV
