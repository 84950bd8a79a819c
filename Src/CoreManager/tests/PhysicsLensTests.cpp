// The physics lens run through the facade: its scene file in a lens folder, frames with
// advancing timestamps. After two seconds the bodies are where raw Bullet puts them; a drag
// and a pinch handed to the lens's touch input move and scale the manipulable box.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Physics/tests/support/PhysicsLensFixture.h"
#include "Src/Effects/Scene/DiorelComplexEffect.h"
#include "Src/Effects/Scene/DiorelHost.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

constexpr int WIDTH = 32;
constexpr int HEIGHT = 32;

class PhysicsLensTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        host_ = std::make_unique<Testing::GLTestContext>();
        folder_.emplace();
        bytes_.assign(WIDTH * HEIGHT * 4, 128);
        image_ = ImageObjC(bytes_.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        config_ = std::make_shared<ImageProcessingConfig>(
            CameraInfo(CameraType::Front, 10.0f, {WIDTH, HEIGHT}, RectTransform(0)));
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    }
    void TearDown() override {
        core_.reset();
        host_.reset();
        folder_.reset();
    }

    // The lens folder: the scene file the scene writer made.
    std::string writeLens() {
        auto folder = std::filesystem::path(folder_->path()) / "physics";
        std::filesystem::create_directories(folder);
        auto bytes = Diorel::Testing::PhysicsLens::write();
        std::FILE* file = std::fopen((folder / "scene.scn").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return folder.string();
    }
    Diorel::Scene& scene() {
        auto effect = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core_->getComplexEffect());
        return *effect->getHost()->getScene();
    }
    // One frame 1/60 s after the last (the frame's own time, not the wall clock's: a fast
    // build would hand the scene microseconds); answers the frame time the scene saw.
    float frame() {
        ++frames_;
        core_->processFrameToTexture(&image_, Timestamp{frames_ / 60.0, true}, true, config_);
        return scene().getTime()->delta();
    }

    std::unique_ptr<Testing::GLTestContext> host_;
    std::optional<QuorTesting::TempFolder> folder_;
    std::vector<std::uint8_t> bytes_;
    ImageObjC image_;
    std::shared_ptr<ImageProcessingConfig> config_;
    std::unique_ptr<CoreManager> core_;
    int frames_ = 0;
};

TEST_F(PhysicsLensTest, BodiesSettleAsRawBulletAndTheBoxFollowsADragAndAPinch) {
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "physics";
    descriptor->path = writeLens();
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    core_->useComplexEffect(descriptor);
    ASSERT_TRUE(std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core_->getComplexEffect()));
    ASSERT_TRUE(scene().getPhysicsWorld());

    EXPECT_LT(Diorel::Testing::PhysicsLens::settle(scene(), 120, [&] { return frame(); }), 1e-5f);
    // The joints stretch a few centimetres under the chain's weight.
    EXPECT_LT(Diorel::Testing::PhysicsLens::chainGap(scene()), 0.1f);
    auto moved = Diorel::Testing::PhysicsLens::dragAndPinch(scene(), [&] { frame(); });
    EXPECT_TRUE(moved.dragStarted);
    EXPECT_GT(moved.afterDrag.x, moved.before.x + 0.1f);
    EXPECT_NEAR(moved.afterDrag.y, moved.before.y, 1e-4f);
    EXPECT_NEAR(moved.scale.x, 1.5f, 1e-5f);
    EXPECT_NEAR(moved.scale.z, 1.5f, 1e-5f);
}

}  // namespace
}  // namespace BV
