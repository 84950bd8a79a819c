// Detectors made in the background, in the order asked, each with a GL
// context of its own that shares with the caller's; a failed creation reaches
// only its own future.
#include <gtest/gtest.h>

#include "FakeFaceDetectors.h"
#include "Src/Common/BrevantCoreContext.h"
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"
#include "platform/coreimage/FaceDetector.h"
#include "testing/gl/GLTestContext.h"

namespace BV::Tracking::Face {
namespace {

using namespace Testing;

// A platform detector that finds nothing. It is enough here because the test reads the quality and
// GL context of the wrappers and never runs a detection.
class NoFaces : public Platform::CoreImage::IFaceDetector {
public:
    std::vector<Platform::CoreImage::Rect> featuresInImage(const Platform::CoreImage::ImageView&,
                                                           const Platform::CoreImage::DetectionOptions&) override {
        return {};
    }
    std::string searchName() const override { return "no faces"; }
};

TEST(FaceDetectorFactory, WithoutAHostFactoryThePlatformDetectorsOwnSharedContexts) {
    BV_REQUIRE_GL();
    ::BV::Testing::GLTestContext engine;
    // The registration is global, not tied to this test. The lambda ignores the requested
    // accuracy, so both qualities get a NoFaces of their own and differ only in what the wrapper
    // around it reports.
    Platform::CoreImage::registerFaceDetectorFactory(
        [](Platform::CoreImage::Accuracy) { return std::make_shared<NoFaces>(); });
    auto futures =
        FaceFeatureDetectorFactory::createFaceFeatureDetector({Quality::Default, Quality::High}, nullptr, nullptr);
    ASSERT_EQ(futures.size(), 2u);
    const auto fast = futures[0].get();
    const auto accurate = futures[1].get();
    // Cleared only after both futures have delivered: creation runs in the background and may
    // still need the registered factory until then.
    Platform::CoreImage::registerFaceDetectorFactory(nullptr);
    ASSERT_TRUE(std::dynamic_pointer_cast<FaceFeatureDetectorCIImage>(fast));
    ASSERT_TRUE(std::dynamic_pointer_cast<FaceFeatureDetectorCIImage>(accurate));
    EXPECT_EQ(fast->getDetectionQuality(), Quality::Default);
    EXPECT_EQ(accurate->getDetectionQuality(), Quality::High);
    ASSERT_NE(fast->getOwnOpenGLContext(), nullptr);
    ASSERT_NE(accurate->getOwnOpenGLContext(), nullptr);
    // Neither detector may share its context object with the other, and the next check rules out
    // the caller's own context too.
    EXPECT_NE(fast->getOwnOpenGLContext(), accurate->getOwnOpenGLContext());
    EXPECT_NE(fast->getOwnOpenGLContext(), engine.get());
}

TEST(FaceDetectorFactory, AHostFactoryMakesEachQualityInOrderAndOneFailureStaysItsOwn) {
    auto factory = std::make_shared<StubFactory>();
    // Each requested quality takes a different path: High throws, Balanced answers null and
    // Default succeeds. The order matters, as the success comes last and so has to survive both
    // failures before it.
    factory->throwing = {Quality::High};
    factory->refused = {Quality::Balanced};
    // Set before the request, because the background work may reach makeDetector at once. While it
    // is set, creation blocks there until open().
    factory->holding = true;
    auto futures = FaceFeatureDetectorFactory::createFaceFeatureDetector(
        {Quality::High, Quality::Balanced, Quality::Default}, factory, nullptr);
    // The call returns before anything is made.
    ASSERT_EQ(futures.size(), 3u);
    // A zero wait only polls. The answer is timeout because the first creation is still held and
    // the last one comes after it.
    EXPECT_EQ(futures[2].wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    factory->open();
    // The exception thrown in makeDetector travels through the future and is rethrown by get(). A
    // refusal is no error and arrives as a null pointer.
    EXPECT_THROW(futures[0].get(), Exception);
    EXPECT_EQ(futures[1].get(), nullptr);
    const auto detector = futures[2].get();
    ASSERT_TRUE(detector);
    EXPECT_EQ(detector->getDetectionQuality(), Quality::Default);
    std::lock_guard lock(factory->log->mutex);
    // The stub notes a quality before it throws or refuses, so all three requests appear here
    // although only one detector exists.
    EXPECT_EQ(factory->log->made, (std::vector<Quality>{Quality::High, Quality::Balanced, Quality::Default}));
    EXPECT_NE(factory->log->madeOn, std::this_thread::get_id());
    // No current context on this thread: no detector gets one.
    EXPECT_EQ(factory->log->contexts, (std::vector<OpenGL::Context>(3, nullptr)));
}

TEST(FaceDetectorFactory, TheEnginesFactoryStandsInForAMissingOne) {
    auto factory = std::make_shared<StubFactory>();
    BrevantCoreContext* context = BrevantCoreContext::getContext(true);
    ASSERT_TRUE(context);
    context->faceFeatureDetectorFactory() = factory;
    auto futures = FaceFeatureDetectorFactory::createFaceFeatureDetector({Quality::High}, nullptr, nullptr);
    const auto detector = futures.at(0).get();
    // The context outlives this test, so the stub factory is taken out again, and only after get()
    // has shown that the creation is over.
    context->faceFeatureDetectorFactory().reset();
    ASSERT_TRUE(std::dynamic_pointer_cast<StubDetector>(detector));
}

}  // namespace
}  // namespace BV::Tracking::Face
