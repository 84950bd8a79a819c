// The whole-picture neural effect texture on the GL back end (headless llvmpipe): a tiny
// inverting network run on an input texture scaled to the minimum side, the model loading off
// the processing thread, and the result handed out as an opaque RGBA texture.

#include <duktape.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/NeuralQuorEffectTextureProvider.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Resources::LoadStatus;
using Resources::NeuralQuorEffectTextureProvider;

// A flat colour stays the same under scaling, so results can be compared exactly at any size. The
// channels differ, so a swapped order would show; the inverse is 55, 155, 215.
const Pixel COLOUR{200, 100, 40, 255};

// Catches every standard exception, so std::bad_weak_ptr would come back only as text. Tests that
// care about that type use EXPECT_THROW instead.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// Gives each test a new scene and provider. Several tests replace the provider midway when they
// need one without earlier settings.
class NeuralQuorEffectTextureTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The base SetUp may have skipped the test, and its return does not leave this function.
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        provider = std::make_shared<NeuralQuorEffectTextureProvider>(scene.get());
    }
    void TearDown() override {
        // The provider was built with a raw pointer to the scene, so it has to go first.
        provider.reset();
        scene.reset();
        EffectsTest::TearDown();
    }
    // One factor is widened before the multiplication so that the pixel count is not computed in
    // 32 bits. With one colour throughout, row order plays no part here.
    std::shared_ptr<Primitives::Texture> inputOf(std::uint32_t width, std::uint32_t height) {
        return std::make_shared<Primitives::Texture>(
            scene.get(), texture(width, height, std::vector<Pixel>(static_cast<std::size_t>(width) * height, COLOUR)));
    }
    // A model folder; `weights` false leaves the network out, so its load fails.
    std::shared_ptr<Primitives::BinAsset> modelAsset(const std::string& name, bool weights = true) {
        // Each name gets its own folder, so a broken model and a working one can exist side by
        // side in one test.
        const std::filesystem::path folder = std::filesystem::path(temp.path()) / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "config.json") << R"({"inputLayer": "image", "outputLayer": "out"})";
        // Without weights the folder and its config still exist, so loading gets as far as the
        // missing model.pb, whose name the tests look for in the message.
        if (weights)
            std::ofstream(folder / "model.pb", std::ios::binary)
                << OE::NeuralEffect::Testing::effectTestModel({.weight = -1.0f, .bias = 255.0f});
        return std::make_shared<Primitives::BinAsset>(
            scene.get(),
            std::make_shared<Resources::BinFileProvider>(
                scene.get(), BV::IO::FileInfo(name, temp.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
    }
    // Runs the effect; the callback's answer, if it was called.
    std::optional<bool> run() {
        // Stays empty unless the callback runs, which keeps "not called" apart from an answer of
        // false. The callback writes through a reference to this local, so it relies on process
        // answering before it returns.
        std::optional<bool> answer;
        provider->process(NeuralQuorEffectTextureProvider::Callback::fromNative(
            [&answer](const bool& success) { answer = success; }));
        return answer;
    }
    std::vector<Pixel> output() {
        BV::Graphics::INativeTexture* native = provider->acquireInternal();
        // Non-fatal because the function returns a value; the empty vector then fails the caller's
        // size check.
        EXPECT_NE(native, nullptr);
        if (!native)
            return {};
        // A shared pointer with no owner, so reading never deletes the texture that the provider
        // holds.
        return read(std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), native));
    }

    QuorTesting::TempFolder temp;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<NeuralQuorEffectTextureProvider> provider;
};

TEST_F(NeuralQuorEffectTextureTest, MinimumSideAndMissingPartsAreRefused) {
    // Both ends of the range are allowed: 16 and 720 are stored, while 15, 721 and 0 are refused
    // below.
    for (const std::uint32_t side : {16u, 720u}) {
        provider->setMinSide(side);
        EXPECT_EQ(provider->getMinSide(), side);
    }
    for (const std::uint32_t side : {15u, 721u, 0u})
        EXPECT_EQ(failureOf([&] { provider->setMinSide(side); }), "N\\A") << side;
    // The refused values left the last accepted one in place.
    EXPECT_EQ(provider->getMinSide(), 720u);

    // A new provider has no minimum side yet, so the checks of a run can be met one at a time:
    // first the model, then the minimum side, then the input.
    provider = std::make_shared<NeuralQuorEffectTextureProvider>(scene.get());
    EXPECT_EQ(failureOf([&] { run(); }), "missing model");
    // The refused run has already moved the provider to Loading.
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    EXPECT_EQ(failureOf([&] { provider->setModel(nullptr); }), "N\\A");
    // The model is kept though the minimum side and the input are missing.
    EXPECT_EQ(failureOf([&] { provider->setModel(modelAsset("inv")); }), "N\\A");
    // The complaint is no longer about the model, which proves that the throwing setModel above
    // kept it.
    EXPECT_EQ(failureOf([&] { run(); }), "invalid min sides");
    provider->setMinSide(256);
    EXPECT_EQ(failureOf([&] { run(); }), "missing input texture");
    // The input is still missing, yet the message differs from the one above, so the null callback
    // is rejected before the input is looked at.
    EXPECT_EQ(failureOf([&] { provider->process(nullptr); }), "N\\A");
}

// Runs the whole path for a landscape, a portrait and a square input, and checks the size and the
// colour of the result.
TEST_F(NeuralQuorEffectTextureTest, TheShorterSideBecomesTheMinimumAndTheResultIsTheInvertedInput) {
    struct Case {
        std::uint32_t width, height, minSide;
        std::uint32_t resultWidth, resultHeight;  // the effect rounds its input up to fours
    };
    // The longer side scales with the shorter one: 1280 * 256 / 720 is about 455.1 and becomes
    // 456, the next multiple of four; 1280 * 512 / 720 is about 910.2 and becomes 912. The square
    // shrinks from 64 to 16 on both sides.
    const Case cases[] = {{1280, 720, 256, 456, 256}, {720, 1280, 512, 512, 912}, {64, 64, 16, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        provider = std::make_shared<NeuralQuorEffectTextureProvider>(scene.get());
        // The minimum side and the input come before the model, since setModel throws while either
        // is missing.
        provider->setMinSide(c.minSide);
        provider->setInput(inputOf(c.width, c.height));
        provider->setModel(modelAsset("inv"));
        EXPECT_EQ(run(), std::optional<bool>(true));
        ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
        const std::vector<Pixel> pixels = output();
        EXPECT_EQ(provider->getWidth(), c.resultWidth);
        EXPECT_EQ(provider->getHeight(), c.resultHeight);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.resultWidth) * c.resultHeight);
        // First, middle and last pixel. They must equal 55, 155, 215 exactly, with alpha kept at
        // 255 and not inverted to 0.
        for (const std::size_t i : {std::size_t{0}, pixels.size() / 2, pixels.size() - 1})
            EXPECT_EQ(pixels[i], (Pixel{255 - COLOUR[0], 255 - COLOUR[1], 255 - COLOUR[2], 255})) << i;
    }
}

TEST_F(NeuralQuorEffectTextureTest, ARunRightAfterSetModelUsesThatModel) {
    // The shorter side of the 64 by 32 input already equals this minimum, so the picture needs no
    // scaling.
    provider->setMinSide(32);
    provider->setInput(inputOf(64, 32));
    provider->setModel(modelAsset("inv"));
    EXPECT_EQ(run(), std::optional<bool>(true)) << "setModel returns with the model active";
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);

    // The input texture is taken as a shared object: one that no shared pointer owns is refused.
    Rendering::TextureCreationDescriptor d;
    d.width = 64;
    d.height = 32;
    d.format = BV::Graphics::INativeTexture::Format::RGBA8;
    // Owned by a unique_ptr, so no shared pointer manages the object. Asking such an object for a
    // shared pointer to itself throws std::bad_weak_ptr.
    const std::unique_ptr<BV::Graphics::INativeTexture> unowned(Rendering::GLTexture::create(d));
    // The wrapper is accepted here although its shared pointer owns nothing; the refusal comes
    // only when a run uses the texture.
    provider->setInput(std::make_shared<Primitives::Texture>(
        scene.get(), std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), unowned.get())));
    EXPECT_THROW(run(), std::bad_weak_ptr);
}

// The answer of a run for a script whose scene, event manager and script state are gone
// cannot be queued: std::bad_weak_ptr reaches the caller, the run's picture stays, and the
// next run answers as usual.
TEST_F(NeuralQuorEffectTextureTest, AnAnswerForAGoneSceneThrowsToTheCaller) {
    // Declared outside the block so that the callback outlives the scene its script function
    // belongs to.
    std::shared_ptr<NeuralQuorEffectTextureProvider::Callback> orphan;
    {
        std::unique_ptr<Scene> gone = Testing::makeScene(25);
        duk_context* context = gone->getScriptManager()->getEngine()->getContext();
        // The function stays on top of the context's value stack for the JsRef made from that
        // context, so no other stack work may come between them.
        duk_eval_string(context, "(function (success) {})");
        auto function = std::make_shared<Scripting::ScriptCallback>();
        function->function = std::make_shared<BV::JsRef>(context);
        function->scene = gone.get();
        // Built while the scene is still alive; the scene is destroyed at the closing brace.
        orphan = NeuralQuorEffectTextureProvider::Callback::fromScript(Events::holdScriptFunction(function));
    }
    ASSERT_NE(orphan, nullptr);
    provider->setMinSide(32);
    provider->setInput(inputOf(64, 32));
    provider->setModel(modelAsset("inv"));
    EXPECT_THROW(provider->process(orphan), std::bad_weak_ptr);
    // The picture was finished before the answer was queued, so the provider is Loaded even though
    // process threw.
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(run(), std::optional<bool>(true));
}

// Separates three things that can fail on their own: loading a new model, the model already
// active, and the picture of the last run.
TEST_F(NeuralQuorEffectTextureTest, TheActiveModelOutlivesAFailedOneAndAFailedRunTakesThePictureAway) {
    provider->setMinSide(32);
    provider->setInput(inputOf(64, 32));
    provider->setModel(modelAsset("inv"));
    ASSERT_EQ(run(), std::optional<bool>(true));

    // A model that cannot load fails setModel itself. The earlier model's name is released
    // first, but the effect keeps its active model until it is cleared.
    EXPECT_THAT(failureOf([&] { provider->setModel(modelAsset("broken", false)); }),
                testing::HasSubstr("model.pb' not found"));
    // Still answers true, so the failed load did not replace the active model.
    EXPECT_EQ(run(), std::optional<bool>(true));
    // Taking the input away is allowed and does not throw; the missing input is reported by the
    // next setModel.
    provider->setInput(nullptr);
    EXPECT_EQ(failureOf([&] { provider->setModel(modelAsset("inv")); }), "N\\A");
    provider->setInput(inputOf(64, 32));
    // The setModel that threw for want of an input does no lasting harm: once an input is back,
    // the run succeeds without another setModel.
    EXPECT_EQ(run(), std::optional<bool>(true));

    // Clearing drops the active model: the run fails and materials get no texture.
    provider->clear();
    // After clear the failure arrives as an answer of false, not as an exception like "missing
    // model".
    EXPECT_EQ(run(), std::optional<bool>(false));
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);

    // A fresh provider whose first run fails has nothing to show.
    provider = std::make_shared<NeuralQuorEffectTextureProvider>(scene.get());
    // Both settings are given first, so the only thing left to fail in setModel is the loading
    // itself.
    provider->setMinSide(32);
    provider->setInput(inputOf(64, 32));
    EXPECT_THAT(failureOf([&] { provider->setModel(modelAsset("broken", false)); }),
                testing::HasSubstr("model.pb' not found"));
    // The folder was given but no network became active, so the run reaches its callback and
    // reports false.
    EXPECT_EQ(run(), std::optional<bool>(false));
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    // Acquiring throws here instead of returning null, so a caller cannot take the result for an
    // empty texture.
    EXPECT_EQ(failureOf([&] { provider->acquireInternal(); }), "N\\A");
}

// Saves a provider by hand and reads it back, with a valid minimum side, one above the limit and
// none.
TEST_F(NeuralQuorEffectTextureTest, TheSceneFileMustGiveAValidMinimumSide) {
    struct Case {
        // An empty value means the field is left out of the saved data, which fails with its own
        // message and not with the range error that 721 gives.
        std::optional<std::uint32_t> minSide;
        std::string failure;
    };
    for (const Case& c :
         {Case{32u, "no failure"}, Case{721u, "N\\A"}, Case{std::nullopt, "Cannot find field: minSide"}}) {
        Serialization::BinarySerializer writer;
        writer.begin("p");
        writer.writeString("type", "Provider.NeuralQuorEffectTextureProvider");
        // The input and model references are written as null, so that the minimum side is the only
        // thing that varies between the cases.
        writer.writeReferenceGeneric("input", std::shared_ptr<Serialization::SerializableWithUID>(), "Asset.Texture");
        writer.writeReferenceGeneric("model", std::shared_ptr<Serialization::SerializableWithUID>(), "Asset.BinAsset");
        if (c.minSide)
            writer.writeUInt32("minSide", *c.minSide);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("p");
        std::shared_ptr<Serialization::ISerializable> read;
        // If reading throws, read stays null, and only the accepted case goes on to inspect the
        // object.
        EXPECT_EQ(failureOf([&] { read = reader.deserializeSerializable(nullptr); }), c.failure);
        if (c.failure == "no failure") {
            auto made = std::dynamic_pointer_cast<NeuralQuorEffectTextureProvider>(read);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->getMinSide(), 32u);
        }
    }
}

TEST_F(NeuralQuorEffectTextureTest, TheFactoryMakesItByName) {
    Serialization::Factory factory;
    // The factory returns a raw pointer, and ownership passes to the unique_ptr at once. The cast
    // below only borrows it.
    std::unique_ptr<Serialization::ISerializable> made(factory.create<Serialization::ISerializable>(
        "Provider.NeuralQuorEffectTextureProvider", scene.get(), BV::uid()));
    const auto* made_ = dynamic_cast<NeuralQuorEffectTextureProvider*>(made.get());
    ASSERT_NE(made_, nullptr);
    for (const char* name : {"Provider", "ScriptObject", "TextureProvider", "Provider.NeuralQuorEffectTextureProvider"})
        EXPECT_TRUE(made_->isOfType(name)) << name;
    // Creation alone starts no work: the state leaves Idle with the first run.
    EXPECT_EQ(made_->getLoadStatus(), LoadStatus::Idle);
}

}  // namespace
