#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Resources/AudioProviders.h"
#include "Src/Diorel/Resources/EmojiTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "platform/emoji/ColorEmoji.h"

using namespace BV::Diorel;
using BV::Diorel::Resources::LoadHint;
using BV::Diorel::Resources::LoadStatus;
using BV::Diorel::Testing::failureOf;

// ---- audio ----

TEST(AudioProviders, TrackFilesStayInsideTheLensAndEffectsLiveInTheirRecord) {
    auto scene = Testing::makeScene();
    using Resources::FileAudioTrackProvider;
    auto read = [&](const std::string& name) {
        auto provider = std::make_shared<FileAudioTrackProvider>(scene.get());
        Serialization::BinaryDeserializer reader(Testing::sceneBytes([&](auto& w) { w.writeString("filename", name); }),
                                                 scene.get());
        reader.setBaseDirectoryPath("/lens/");
        provider->read(&reader);
        return provider;
    };
    auto track = read("sounds/beep.wav");
    EXPECT_EQ(track->getLoadStatus(), LoadStatus::Idle) << "nothing until loaded";
    ASSERT_TRUE(track->acquire().resource);
    EXPECT_EQ(track->acquire().resource->getFileName(), "/lens/sounds/beep.wav");
    const auto written = Testing::sceneBytes([&](auto& w) { track->write(&w); });
    Serialization::BinaryDeserializer writtenReader(written, nullptr);
    EXPECT_EQ(writtenReader.readString("type"), "Provider.FileAudioTrackProvider");
    EXPECT_EQ(writtenReader.readString("filename"), "sounds/beep.wav");
    track->clear();
    EXPECT_EQ(track->getLoadStatus(), LoadStatus::Idle);
    EXPECT_TRUE(track->acquire().resource) << "loaded again";

    // A name from the lens never reaches a file outside it.
    auto escaping = read("../../home/user/secret.wav");
    EXPECT_THROW(escaping->load(LoadHint::Blocking), BV::Exception);
    EXPECT_EQ(escaping->getLoadStatus(), LoadStatus::Idle);
    auto empty = read("");
    empty->load(LoadHint::Blocking);
    EXPECT_EQ(empty->getLoadStatus(), LoadStatus::Idle);

    auto effect = std::make_shared<Primitives::AudioEffect>();
    Resources::AudioEffectProvider provider(scene.get(), effect);
    Serialization::BinaryDeserializer effectReader(Testing::sceneBytes([](auto& w) {
                                                       w.begin("params");
                                                       for (auto [k, v] : {std::pair{3, 0.5f}, {7, 1.0f}, {3, 0.25f}}) {
                                                           w.begin();
                                                           w.writeInt32("k", k);
                                                           w.writeFloat("v", v);
                                                           w.end();
                                                       }
                                                       w.end();
                                                   }),
                                                   nullptr);
    provider.read(&effectReader);
    EXPECT_EQ(effect->getParams(), (std::unordered_map<int32_t, float>{{3, 0.25f}, {7, 1.0f}})) << "the later wins";
    const auto effectBytes = Testing::sceneBytes([&](auto& w) { provider.write(&w); });
    Resources::AudioEffectProvider copy(scene.get(), std::make_shared<Primitives::AudioEffect>());
    Serialization::BinaryDeserializer copyReader(effectBytes, nullptr);
    copy.read(&copyReader);
    EXPECT_EQ(copy.acquire().resource->getParams(), effect->getParams());
    provider.clear();
    EXPECT_EQ(provider.getLoadStatus(), LoadStatus::Idle) << "no effect, not loaded";
    EXPECT_FALSE(provider.acquire().resource);
    Serialization::BinarySerializer writer;
    writer.begin("provider");
    EXPECT_NO_THROW(provider.write(&writer)) << "nothing of a missing effect";
}

// ---- emoji ----

namespace {
// A texture that keeps the pixels it was made with.
class PixelTexture final : public BV::Graphics::INativeTexture {
public:
    explicit PixelTexture(const Rendering::TextureCreationDescriptor& d)
        : width_(d.width),
          height_(d.height),
          pixels_(static_cast<const uint8_t*>(d.data), static_cast<const uint8_t*>(d.data) + d.width * d.height * 4) {}
    int getTextureType() const override { return 0; }
    int getResourceType() const override { return 0; }
    unsigned getWidth() const override { return width_; }
    unsigned getHeight() const override { return height_; }
    unsigned getDepth() const override { return 1; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return Format::RGBA8; }
    unsigned getSamples() const override { return 1; }
    MipmapMode getMipmapMode() const override { return MipmapMode::None; }
    void update(const void*, unsigned) override {}
    void update(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const void*, unsigned) override {}
    void invalidateMipmaps() override {}
    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    unsigned width_, height_;
    std::vector<uint8_t> pixels_;
};

class PixelResolver final : public Resolver {
public:
    BV::Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>&,
                                                        BV::Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    BV::Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor& d) const override {
        return new PixelTexture(d);
    }
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override { return nullptr; }
    const Rendering::ResolverCaps& getCaps() const override { return caps.getCaps(); }
    Testing::FakeResolver caps;
};

// The host's emoji drawing, through the colour-emoji font.
std::shared_ptr<BV::ImageObjC> drawEmoji(const std::string& text) {
    const Platform::Emoji::RgbaImage picture = Platform::Emoji::render(text);
    auto image = std::make_shared<BV::ImageObjC>(static_cast<int>(picture.width), static_cast<int>(picture.height),
                                                 BV::ColorSpace::RGBA, false);
    for (uint32_t y = 0; y < picture.height; ++y)
        std::memcpy(image->data + y * image->bytesPerRow, picture.pixels.data() + std::size_t(y) * picture.width * 4,
                    std::size_t(picture.width) * 4);
    return image;
}

// A scene whose emoji system draws through the given callback.
struct EmojiHost {
    explicit EmojiHost(const Infrastructure::EmojiSystem::EmojiCallback& callback)
        : resources(std::make_shared<PixelResolver>()), session(resources), scene(Testing::makeScene()) {
        emoji().setEmojiCallback(callback);
    }
    Infrastructure::EmojiSystem& emoji() { return *scene->getSystem<Infrastructure::EmojiSystem>(); }
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
    std::unique_ptr<Scene> scene;
};
}  // namespace

TEST(EmojiTextureProvider, RendersTheCharacterIntoATexture) {
    EmojiHost host(drawEmoji);
    auto provider = std::make_shared<Resources::EmojiTextureProvider>(host.scene.get());
    const glm::mat3 flip{{1, 0, 0}, {0, -1, 0}, {0, 1, 1}};
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(provider->getTransform(), flip);

    provider->setUnicodeSymbol("\xF0\x9F\x98\x80");  // grinning face
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    const auto picture = Platform::Emoji::render("\xF0\x9F\x98\x80");
    EXPECT_EQ(provider->getWidth(), picture.width);
    EXPECT_EQ(provider->getHeight(), picture.height);
    auto* texture = static_cast<PixelTexture*>(provider->acquire().resource);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixels(), picture.pixels) << "the drawn picture, uploaded as it is";
    EXPECT_EQ(provider->getTransform(), flip);

    provider->setUnicodeSymbol("\xF0\x9F\x8D\x8E");  // red apple
    auto* apple = static_cast<PixelTexture*>(provider->acquire().resource);
    ASSERT_TRUE(apple);
    EXPECT_NE(apple->pixels(), picture.pixels) << "the second character replaces the first";
    EXPECT_EQ(provider->getUnicodeSymbol(), "\xF0\x9F\x8D\x8E");

    // A character the font has no picture of keeps the last texture.
    EXPECT_THROW(provider->setUnicodeSymbol("\x01"), std::exception);
    EXPECT_EQ(provider->acquire().resource, apple);
}

TEST(EmojiTextureProvider, WithoutAHostCallbackNothingIsDrawn) {
    EmojiHost host({});
    auto provider = std::make_shared<Resources::EmojiTextureProvider>(host.scene.get());
    EXPECT_EQ(failureOf([&] { provider->setUnicodeSymbol("x"); }), "EmojiCallback has not been set");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(provider->getUnicodeSymbol(), "x");
    host.emoji().setEmojiCallback([](const std::string&) -> std::shared_ptr<BV::ImageObjC> { return nullptr; });
    EXPECT_EQ(failureOf([&] { provider->setUnicodeSymbol("y"); }), "EmojiTextureProvider: no picture of the symbol");
    host.emoji().setEmojiCallback(
        [](const std::string&) { return std::make_shared<BV::ImageObjC>(2, 2, BV::ColorSpace::RGB, true); });
    EXPECT_EQ(failureOf([&] { provider->setUnicodeSymbol("z"); }),
              "EmojiTextureProvider: the emoji picture is not an RGBA image");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
}
