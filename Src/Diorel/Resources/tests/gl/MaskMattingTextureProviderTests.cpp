// The mask provider over the engine's mapped images and the matting provider over the
// matting tracker's texture, on the GL back end (headless llvmpipe).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/MaskTextureProvider.h"
#include "Src/Diorel/Resources/MattingTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Resources::LoadStatus;
using Resources::MaskTextureProvider;
using Resources::MattingTextureProvider;
using Format = BV::Graphics::INativeTexture::Format;

// Feeds the two providers with images and tracking data built in memory, then reads back the
// textures they hand out. The mask tests map an image in the process-wide resource manager, give
// the provider its key and compare the texels with the gradient formula. The matting tests wrap a
// TrackingData in a frame, give it to the scene's tracking system and then to the provider, in
// that order. All of them run on the fixture's scene, and the fixture releases tracking data and
// mapped images before it drops that scene.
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
    // Held by reference, so the data must outlive the frame; the tests declare the data first.
    const BV::TrackingData& data_;
};

// A grayscale gradient: texel (x, y) is (x + 3y) mod 256; `channels` 4 repeats it in RGBA.
std::shared_ptr<BV::ImageObjC> gradient(int width, int height, int channels = 1) {
    auto image = std::make_shared<BV::ImageObjC>(
        width, height, channels == 1 ? BV::ColorSpace::Grayscale : BV::ColorSpace::RGBA, true);
    // Rows start at multiples of bytesPerRow, which may exceed width * channels. Texel (127, 95)
    // holds (127 + 285) mod 256 = 156.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                image->data[static_cast<std::size_t>(y) * image->bytesPerRow +
                            static_cast<std::size_t>(x * channels + c)] = static_cast<unsigned char>((x + 3 * y) % 256);
    return image;
}

class MaskMattingTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        if (IsSkipped())
            return;
        // A skipped test never gets here, so the scene stays null and TearDown has to check for
        // it.
        scene = Testing::makeScene();
    }
    void TearDown() override {
        // The frames are locals of the test body and are already destroyed by now, so the tracking
        // system must let go of them before the scene is torn down.
        if (scene)
            scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        // The manager outlives a single test; an image left mapped would still be found under its
        // key by the next one.
        if (auto* resources = BV::ResourceManager::Instance())
            resources->clearMappedImages();
        scene.reset();
        EffectsTest::TearDown();
    }
    // The texture's single channel, first row first.
    std::vector<int> texels(BV::Graphics::INativeTexture* native) {
        std::vector<int> values;
        // The shared pointer is built on an empty owner, so it points at the texture without
        // owning it and the provider's texture is not deleted when it goes.
        for (const Pixel& p : read(std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), native)))
            values.push_back(p[0]);
        return values;
    }
    // Uses the formula of gradient() without row padding, so value (x, y) sits at index y * width
    // + x.
    static std::vector<int> expected(int width, int height) {
        std::vector<int> values;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values.push_back((x + 3 * y) % 256);
        return values;
    }
    std::unique_ptr<Scene> scene;
};

TEST_F(MaskMattingTest, TheMaskProviderCopiesTheKeyedImageOncePerKey) {
    auto provider = std::make_shared<MaskTextureProvider>(scene.get());
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    // A key with no image behind it is no error: the provider stays Idle and acquiring gives null.
    provider->setKey("missing.mappedimage");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    provider->setKey("");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);

    auto* resources = BV::ResourceManager::Instance();
    ASSERT_NE(resources, nullptr);
    const auto image = gradient(128, 96);
    // The manager makes up the key here, so the test has to use the one returned.
    const std::string key = resources->mapImage(image);
    provider->setKey(key);
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    BV::Graphics::INativeTexture* first = provider->acquireInternal();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 128u);
    EXPECT_EQ(first->getHeight(), 96u);
    EXPECT_EQ(first->getFormat(), Format::Luminance8);
    EXPECT_EQ(provider->getColorspace(), Format::Luminance8);
    EXPECT_EQ(texels(first), expected(128, 96));

    // A changed image stays unseen until the key is set again, even the same key.
    image->data[0] = 77;
    // Loading again is not enough to refresh the copy. Texel (0, 0) of the gradient is 0, so 0
    // below means the old copy and 77 the new one.
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(texels(provider->acquireInternal())[0], 0);
    provider->setKey(key);
    EXPECT_EQ(texels(provider->acquireInternal())[0], 77);

    // Another size replaces the texture; an RGBA image shows its first channel.
    resources->updateImageMap(key, gradient(20, 10, 4));
    // The key is the same string as before, yet setting it makes the provider look at the new 20 x
    // 10 image.
    provider->setKey(key);
    ASSERT_NE(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->acquireInternal()->getWidth(), 20u);
    EXPECT_EQ(texels(provider->acquireInternal()), expected(20, 10));

    // Rows padded beyond the width are shown without their padding.
    std::vector<unsigned char> padded(32 * 10, 200);
    // Each 32-byte row holds 30 texels and two padding bytes of 200. Real values end at 29 + 27 =
    // 56, so a 200 in the result can come only from padding: a copy that ignored the row length
    // would show it at index 30, where (0, 1) should give 3.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            padded[static_cast<std::size_t>(y * 32 + x)] = static_cast<unsigned char>((x + 3 * y) % 256);
    // The image borrows the vector's bytes, hence the deallocator that does nothing.
    resources->updateImageMap(key, std::make_shared<BV::ImageObjC>(padded.data(), 30, 10, 32, BV::ColorSpace::Grayscale,
                                                                   BV::ImageObjC::Deallocator([](unsigned char*) {})));
    provider->setKey(key);
    ASSERT_NE(provider->acquireInternal(), nullptr);
    EXPECT_EQ(texels(provider->acquireInternal()), expected(30, 10));
    // Unmaps the image while the vector it points into is still alive; TearDown would come too
    // late for that.
    resources->clearMappedImages();
}

// A size query before the first texture acquires it, as any acquire does: the mask
// provider then copies an image mapped after its key was set, and the matting provider
// counts as in use, so that it asks for matting.
TEST_F(MaskMattingTest, ASizeQueryBeforeTheFirstTextureAcquiresIt) {
    auto mask = std::make_shared<MaskTextureProvider>(scene.get());
    mask->setKey("late.mappedimage");
    ASSERT_EQ(mask->getLoadStatus(), LoadStatus::Idle);
    auto* resources = BV::ResourceManager::Instance();
    ASSERT_NE(resources, nullptr);
    // Mapping the image does not tell the provider. The width query below is what makes it look
    // the key up again.
    resources->updateImageMap("late.mappedimage", gradient(128, 96));
    EXPECT_EQ(mask->getWidth(), 128u);
    EXPECT_EQ(mask->getHeight(), 96u);
    EXPECT_EQ(mask->getLoadStatus(), LoadStatus::Loaded);

    auto matting = std::make_shared<MattingTextureProvider>(scene.get());
    // Several frames pass without an acquire, so the provider starts out as not in use.
    for (int i = 0; i < 3; ++i) {
        scene->getTime()->nextUpdateFrame();
        scene->getTime()->nextRenderFrame();
    }
    EXPECT_FALSE(matting->wasActiveOnLastFrame());
    // There is no matte to measure, so the width is 0, but the query itself marks the provider as
    // used and moves it to Loading.
    EXPECT_EQ(matting->getWidth(), 0u);
    EXPECT_TRUE(matting->wasActiveOnLastFrame());
    EXPECT_EQ(matting->getLoadStatus(), LoadStatus::Loading);
}

TEST_F(MaskMattingTest, BothProvidersWriteOnlyTheirType) {
    for (const std::string type : {MaskTextureProvider::typeNameString, MattingTextureProvider::typeNameString}) {
        std::shared_ptr<Resources::TextureProvider> provider;
        if (type == MaskTextureProvider::typeNameString)
            provider = std::make_shared<MaskTextureProvider>(scene.get());
        else
            provider = std::make_shared<MattingTextureProvider>(scene.get());
        // The name given to begin() on writing has to match the one on reading, and close() is
        // what delivers the bytes.
        Serialization::BinarySerializer writer;
        writer.begin("p");
        provider->write(&writer);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("p");
        // The reader creates the object itself, so the checks below depend on the type written in
        // the bytes and not on the provider made above.
        auto copy = std::dynamic_pointer_cast<Resources::TextureProvider>(reader.deserializeSerializable(nullptr));
        ASSERT_NE(copy, nullptr) << type;
        EXPECT_EQ(copy->getTypeName(), type);
        EXPECT_TRUE(copy->isOfType("TextureProvider"));
        if (auto mask = std::dynamic_pointer_cast<MaskTextureProvider>(copy)) {
            EXPECT_TRUE(mask->getKey().empty());
        }
    }
}

TEST_F(MaskMattingTest, TheMattingProviderLendsTheTrackersTextureOfEachFrame) {
    auto provider = std::make_shared<MattingTextureProvider>(scene.get());
    EXPECT_EQ(provider->getTrackingRequirement(), 0x1000000au);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);

    // glm takes the columns in turn, so this maps (u, v) to (u, 1 - v): v = 0.25 becomes 0.75.
    // Unlike an identity, it cannot be mistaken for a default.
    const glm::mat3 transform(1, 0, 0, 0, -1, 0, 0, 1, 1);
    auto matte = std::make_shared<BV::TextureWithTransform>(texture(6, 4, std::vector<Pixel>(24, Pixel{9, 0, 0, 255})),
                                                            transform);
    BV::TrackingData data;
    data.mattingData = std::make_unique<BV::MattingData>();
    data.mattingData->texture = matte;
    DataFrame withMatte(data);
    scene->getSystem<Infrastructure::TrackingSystem>()->update(&withMatte);
    // The test notifies the provider itself, after the tracking system already has the same frame.
    provider->onTrackingDataUpdated(&withMatte);
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    // The same pointer, not an equal picture: the tracker's texture is lent without a copy.
    EXPECT_EQ(provider->acquireInternal(), matte->texture.get());
    EXPECT_EQ(provider->getTransform(), transform);
    EXPECT_EQ(provider->getWidth(), 6u);
    EXPECT_EQ(provider->getHeight(), 4u);
    provider->clear();
    EXPECT_EQ(provider->acquireInternal(), matte->texture.get()) << "clear changes nothing";

    // With no matting data the provider drops to Loading, not Idle, and gives null, so the
    // previous frame's matte is not shown again.
    BV::TrackingData empty;
    DataFrame withoutMatte(empty);
    scene->getSystem<Infrastructure::TrackingSystem>()->update(&withoutMatte);
    provider->onTrackingDataUpdated(&withoutMatte);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->getTransform(), transform) << "the last transform stays";
}

}  // namespace
