// The platform mask texture on the GL back end (headless llvmpipe): masks that a fake platform
// tracking delegate writes through the engine's segmentation tracker, picked by kind,
// uploaded as single-channel textures and measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/PlatformSegmentationTextureProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/Segmentation/SegmentationTracker.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Resources::LoadStatus;
using Resources::PlatformSegmentationTextureProvider;
// The provider speaks the tracker's mask kinds: no conversion between two enumerations.
using PlatformMaskType = BV::Tracking::Segmentation::TrackerData::PlatformMaskType;

// A single-channel mask; `stride` pads its rows.
std::shared_ptr<BV::ImageObjC> mask(int width, int height, const std::vector<int>& values, int stride = 0) {
    // The fourth constructor argument aside, both ways of making the image end in the same fill
    // loop, which asks the image itself for its row length.
    auto image = std::make_shared<BV::ImageObjC>(width, height, BV::ColorSpace::Grayscale, true);
    // Only a stride above the width makes padded rows; the default 0 keeps the image above. The
    // trailing parentheses zero the buffer, so padding bytes read as 0, and the deleter uses
    // delete[] to match the array new.
    if (stride > width) {
        auto* pixels = new unsigned char[static_cast<std::size_t>(stride * height)]();
        image = std::make_shared<BV::ImageObjC>(pixels, width, height, static_cast<std::uint64_t>(stride),
                                                BV::ColorSpace::Grayscale, [](unsigned char* data) { delete[] data; });
    }
    // Values come tightly packed, while the image is addressed by bytesPerRow. With width 3 and
    // stride 8 the fourth value, index 3, lands at byte 8. The list must hold width * height
    // entries.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->data[static_cast<std::size_t>(y) * image->bytesPerRow + static_cast<std::size_t>(x)] =
                static_cast<unsigned char>(values[static_cast<std::size_t>(y * width + x)]);
    return image;
}

// The host's platform tracking: answers segmentation with the kinds and masks a test sets.
class FakeSegmentationPlatform final : public BV::PlatformTrackingDelegate {
public:
    // The session, anchor and raycast calls are inert answers that the interface demands; the
    // tests work through isTrackingSupported and track.
    bool startSession(void*, void*, void*, std::uint8_t, std::uint32_t) override { return false; }
    bool updateSession(std::uint32_t, void*) override { return false; }
    bool pauseSession() override { return false; }
    // This is an equality test, not a bit test, so a value combining segmentation with another
    // requirement is answered with false.
    bool isTrackingSupported(std::uint32_t requirement) override {
        return requirement == BV::TrackingRequirement::SEGMENTATION;
    }
    bool fillTrackingData(void*) override { return false; }
    bool fillCameraData(void*) override { return false; }
    void frameTracked() override {}
    bool isWorldTrackingSupported() override { return false; }
    bool resetSession(std::uint32_t) override { return false; }
    std::uint32_t addAnchor(void*, std::uint32_t) override { return 0; }
    void removeAnchor(std::uint32_t) override {}
    WorldTrackingCapabilities getWorldTrackingCapabilities() override { return {}; }
    RaycastResult raycast(const RaycastParams&) override { return {}; }
    void track(BV::TrackingData* data, const BV::ImageObjC*, const BV::TrackingParameters& parameters, bool,
               std::uint32_t) override {
        // Keeps a copy of the request, because the caller's parameters are gone once a frame ends
        // and the tests inspect it afterwards. The segmentation parameters must be set by the time
        // this runs.
        asked = *parameters.segmentationParameters;
        if (!data->segmentationTrackerData)
            data->segmentationTrackerData = std::make_unique<BV::Tracking::Segmentation::TrackerData>();
        // The supported kinds are replaced on each call, but masks are written entry by entry. A
        // name mapped to null still produces an entry, only one without an image, and a name left
        // out of the map is not touched.
        data->segmentationTrackerData->supportedPlatformMasks = supported;
        for (const auto& [name, image] : masks)
            data->segmentationTrackerData->platformMasks[name].image = image;
    }

    std::unordered_set<PlatformMaskType> supported{PlatformMaskType::Portrait, PlatformMaskType::Person};
    // Keyed by the mask names as the tests spell them, "portrait" in lower case and "Person" with
    // a capital. The images are shared, so an unchanged map hands over the very same image object
    // every frame.
    std::map<std::string, std::shared_ptr<BV::ImageObjC>> masks;
    BV::Tracking::Segmentation::TrackerParams asked;
};

// Carries tracking data to the provider and reports no faces or expressions. It holds a reference
// only, so the data must outlive it; frame() declares the data first for that reason.
class DataFrame final : public Infrastructure::ITrackingFrame {
public:
    explicit DataFrame(const BV::TrackingData& data) : data_(data) {}
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    const BV::TrackingData* getTrackingData() const override { return &data_; }

private:
    const BV::TrackingData& data_;
};

// Turns an expected exception into its text so that one comparison checks both that it was thrown
// and what it says. A call that does not throw yields "no failure"; exceptions of other types pass
// through and fail the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& error) {
        return error.what();
    }
    return "no failure";
}

// Joins a scene, the provider under test, the real tracker and the fake platform. The tests change
// the platform's fields between calls to frame() and then look at what the provider made of them.
class PlatformSegmentationTextureTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the rest
        // would still run.
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        provider = std::make_shared<PlatformSegmentationTextureProvider>(scene.get());
        tracker = std::make_unique<BV::Tracking::Segmentation::Tracker>(BV::TrackingParameters());
        tracker->setPlatformTrackingDelegate(platform);
    }
    void TearDown() override {
        // Members would otherwise live until the fixture's destructor, which runs after TearDown.
        // The provider was given a raw scene pointer, so it goes before the scene, and both go
        // before the base class tears down its own state.
        tracker.reset();
        provider.reset();
        scene.reset();
        EffectsTest::TearDown();
    }
    // One frame: the provider's wishes, the tracker with the platform, the provider's update.
    void frame() {
        // Parameters and tracking data are new for each frame, so whatever lasts between frames is
        // held by the provider, the tracker or the platform. A setter called on the provider
        // reaches the platform only with the next frame().
        BV::TrackingParameters parameters;
        provider->updateTrackingParameters(parameters);
        BV::TrackingData data;
        const BV::ImageObjC camera(8, 8, BV::ColorSpace::RGBA, true);
        tracker->track(&camera, nullptr, &data, parameters);
        const DataFrame view(data);
        provider->onTrackingDataUpdated(&view);
    }
    // The uploaded texture's single channel, first row first.
    std::vector<int> texels() {
        BV::Graphics::INativeTexture* native = provider->acquireInternal();
        EXPECT_NE(native, nullptr);
        // EXPECT_NE records the failure but does not stop, and the ASSERT forms cannot be used in
        // a function that returns a value, hence the explicit exit.
        if (!native)
            return {};
        std::vector<int> values;
        // The aliasing constructor with an empty owner gives a shared_ptr that owns nothing, so
        // the texture is not deleted here and stays with the provider.
        for (const Pixel& p : read(std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), native)))
            values.push_back(p[0]);
        return values;
    }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<PlatformSegmentationTextureProvider> provider;
    std::shared_ptr<FakeSegmentationPlatform> platform = std::make_shared<FakeSegmentationPlatform>();
    std::unique_ptr<BV::Tracking::Segmentation::Tracker> tracker;
};

TEST_F(PlatformSegmentationTextureTest, WithoutADelegateNoMaskArrivesAndOnlyPortraitIsOffered) {
    tracker->setPlatformTrackingDelegate({});
    EXPECT_EQ(provider->getTrackingRequirement(), 0x20000u);
    EXPECT_EQ(provider->getSupportedMasks(), std::vector<std::int32_t>{0});
    EXPECT_EQ(provider->getSelectedMask(), PlatformMaskType::Portrait);
    EXPECT_EQ(provider->getBinarizeThreshold(), 127.0);
    EXPECT_TRUE(provider->toString().ends_with(", binarizeThreshold: 127.000000")) << provider->toString();
    // No frame has reported the supported kinds yet, so Person is refused. The same call succeeds
    // in the next test, after a frame that offers both.
    EXPECT_EQ(failureOf([&] { provider->setSelectedMask(PlatformMaskType::Person); }),
              "Unsupported mask 1, use value from supported types");
    frame();
    // Loading without an image is not an error: the status stays at Loading. A percentage of -1
    // means there is no mask, which keeps it apart from a real share of 0.
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    EXPECT_FALSE(provider->isMaskAvailable());
    EXPECT_EQ(provider->getMaskPercentage(), -1.0f);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    EXPECT_EQ(failureOf([] { PlatformSegmentationTextureProvider::getMaskStringForType(PlatformMaskType(7)); }),
              "Invalid platform maskType");
}

TEST_F(PlatformSegmentationTextureTest, TheSelectedMaskIsUploadedOnceAndMeasuredPerImage) {
    provider->setCropMaskToCameraFrame(true);
    const auto portrait = mask(2, 2, {0, 127, 128, 255});
    platform->masks = {{"portrait", portrait}, {"Person", mask(2, 2, {255, 255, 255, 0})}};
    frame();
    EXPECT_TRUE(platform->asked.platformSegmentationEnabled);
    EXPECT_TRUE(platform->asked.cropMaskToCameraFrame);
    // The platform offers two kinds and holds a mask for each, yet only the selected one is
    // requested.
    EXPECT_EQ(platform->asked.platformMaskTypes, std::unordered_set<PlatformMaskType>{PlatformMaskType::Portrait});
    std::vector<std::int32_t> supported = provider->getSupportedMasks();
    // The platform reports its kinds in an unordered set, so the list is sorted before it is
    // compared.
    std::sort(supported.begin(), supported.end());
    EXPECT_EQ(supported, (std::vector<std::int32_t>{0, 1}));

    // The mask has values on both sides of the default threshold 127. Only 128 and 255 lie above
    // it and 127 itself does not count, which gives 2 of 4.
    EXPECT_EQ(provider->getMaskPercentage(), 0.5f);
    // Measured again at 200, only 255 would count and the result would be 0.25.
    provider->setBinarizeThreshold(200.0);
    EXPECT_EQ(provider->getMaskPercentage(), 0.5f) << "kept until a new image arrives";
    provider->load(Resources::LoadHint::OnAcquire);
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider->getWidth(), 2u);
    EXPECT_EQ(provider->getColorspace(), BV::Graphics::INativeTexture::Format::Luminance8);
    EXPECT_EQ(texels(), (std::vector<int>{0, 127, 128, 255}));
    // glm matrices are given column by column, so this maps v to 1 - v and leaves u alone: a
    // vertical flip in which v = 0 becomes 1.
    EXPECT_EQ(provider->getTransform(), glm::mat3(1, 0, 0, 0, -1, 0, 0, 1, 1));

    // The same image again is not uploaded again: pixels changed behind its back stay unseen.
    portrait->data[0] = 99;
    BV::Graphics::INativeTexture* uploaded = provider->acquireInternal();
    frame();
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(provider->acquireInternal(), uploaded);
    // The equal pointer alone would also allow a second upload into the same texture. The first
    // texel still being 0 and not 99 rules that out.
    EXPECT_EQ(texels().at(0), 0);

    // Another kind: its image arrives with the next frame and is measured afresh.
    provider->setSelectedMask(PlatformMaskType::Person);
    frame();
    EXPECT_EQ(platform->asked.platformMaskTypes.count(PlatformMaskType::Person), 1u);
    // The threshold is still 200 here, and the three pixels of 255 exceed it: 3 of 4.
    EXPECT_EQ(provider->getMaskPercentage(), 0.75f);
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(texels(), (std::vector<int>{255, 255, 255, 0}));

    // A report without the selected kind leaves the mask in place.
    platform->supported = {PlatformMaskType::Portrait};
    frame();
    EXPECT_TRUE(provider->isMaskAvailable());
    EXPECT_EQ(provider->getMaskPercentage(), 0.75f);

    // The kind's entry without an image drops the mask.
    platform->supported = {PlatformMaskType::Portrait, PlatformMaskType::Person};
    // Assigning null keeps the key, so the fake writes an entry without an image. Erasing the key
    // would write no entry at all, which is a different case.
    platform->masks["Person"] = nullptr;
    frame();
    EXPECT_FALSE(provider->isMaskAvailable());
    EXPECT_EQ(provider->getMaskPercentage(), -1.0f);
}

TEST_F(PlatformSegmentationTextureTest, ANewSizeMakesANewTextureAndPaddedRowsArePacked) {
    platform->masks = {{"portrait", mask(2, 2, {0, 0, 0, 0})}};
    frame();
    provider->load(Resources::LoadHint::OnAcquire);
    ASSERT_NE(provider->acquireInternal(), nullptr);

    // Each row has 3 pixels and 5 padding bytes. Reading the buffer as if it were packed would
    // give 1, 2, 3, 0, 0, 0.
    platform->masks = {{"portrait", mask(3, 2, {1, 2, 3, 4, 5, 6}, 8)}};
    frame();
    provider->load(Resources::LoadHint::OnAcquire);
    ASSERT_NE(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->acquireInternal()->getWidth(), 3u);
    EXPECT_EQ(provider->getWidth(), 3u);
    EXPECT_EQ(provider->getHeight(), 2u);
    EXPECT_EQ(texels(), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // A mask that is not one byte a pixel is refused, the last one stays.
    platform->masks = {{"portrait", std::make_shared<BV::ImageObjC>(2, 2, BV::ColorSpace::RGBA, true)}};
    frame();
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(texels(), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    provider->clear();
    EXPECT_FALSE(provider->isMaskAvailable());
    EXPECT_EQ(provider->acquireInternal(), nullptr);
}

TEST_F(PlatformSegmentationTextureTest, TheThresholdIsKeptInTheSceneFile) {
    // Writes one object under the key "p", closes the writer to obtain the bytes and reads the
    // object back from them. The callback decides what the object contains, so a file lacking a
    // field can be made too. The cast gives null if another type comes back.
    const auto roundTrip = [&](const std::function<void(Serialization::BinarySerializer&)>& write) {
        Serialization::BinarySerializer writer;
        writer.begin("p");
        write(writer);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("p");
        return std::dynamic_pointer_cast<PlatformSegmentationTextureProvider>(reader.deserializeSerializable(nullptr));
    };
    // 50.5 differs from the default, so a lost value would show, and it is exact in binary, so
    // plain equality is enough.
    provider->setBinarizeThreshold(50.5);
    auto kept = roundTrip([&](Serialization::BinarySerializer& writer) { provider->write(&writer); });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getBinarizeThreshold(), 50.5);
    // Only the type name is written, so the reader finds no threshold and the provider must fall
    // back to 127.
    auto unset = roundTrip([](Serialization::BinarySerializer& writer) {
        writer.writeString("type", "Provider.PlatformSegmentationTextureProvider");
    });
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(unset->getBinarizeThreshold(), 127.0);
}

TEST_F(PlatformSegmentationTextureTest, TheFactoryMakesItByName) {
    Serialization::Factory factory;
    std::unique_ptr<Serialization::ISerializable> made(factory.create<Serialization::ISerializable>(
        "Provider.PlatformSegmentationTextureProvider", scene.get(), BV::uid()));
    // A borrowed view of the object; ownership stays with the unique_ptr above.
    const auto* made_ = dynamic_cast<PlatformSegmentationTextureProvider*>(made.get());
    ASSERT_NE(made_, nullptr);
    // A provider must answer to the names of its base types as well as to its own full name.
    for (const char* name :
         {"Provider", "ScriptObject", "TextureProvider", "Provider.PlatformSegmentationTextureProvider"})
        EXPECT_TRUE(made_->isOfType(name)) << name;
    // Nothing has asked for a load yet, unlike the first test, where load() without a mask moves
    // the status to Loading.
    EXPECT_EQ(made_->getLoadStatus(), LoadStatus::Idle);
}

}  // namespace
