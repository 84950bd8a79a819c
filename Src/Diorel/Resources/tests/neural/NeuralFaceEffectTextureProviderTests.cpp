// The neural face effect texture on the GL back end (headless llvmpipe): the face of a Debian
// sample photo found by the face tracker over the build's core resources, restyled by a tiny
// inverting effect network, and the composited picture uploaded upside down as opaque RGBA.

#include <duktape.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Resources::LoadStatus;
using Resources::NeuralFaceEffectTextureProvider;
using Resources::ProcessingMode;

// Tests that use the fixture are skipped when this file is absent. Its size is read from the
// decoded picture, so the checks below scale with whatever dimensions it has.
constexpr const char* PHOTO = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
// Side of the network's input. The config text in inversionAsset repeats it as the literal 64 in
// textureSize and targetSize, so the three have to change together.
constexpr int SQUARE = 64;
// Largest difference accepted per colour channel between the restyled pixel and the exact inverse:
// for a source value of 200 the inverse is 55, and 52 to 58 pass.
constexpr int NETWORK_ROUNDING = 3;

// Native callback that counts its calls, keeps a single argument and lets a test block until the
// first call. Args is empty for plain "finished" callbacks and one vector of floats for landmarks.
template <typename... Args>
struct Recorder {
    std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, Args...>> callback() {
        // The lambda holds a plain pointer to this Recorder, so the Recorder must stay in place
        // and outlive every call the provider may still make.
        return Events::JSStateCallback<Events::EmptyArgNames, void, Args...>::fromNative([this](const Args&... args) {
            ++calls;
            // With one argument the fold is a single assignment to received. With none the branch
            // is discarded and received stays empty.
            if constexpr (sizeof...(Args) == 1)
                ((received = args), ...);
            // A promise accepts one value and throws on the second. The Sync test passes the same
            // Recorder to trackFaces twice, so later calls may only raise the count.
            if (!signalled) {
                signalled = true;
                done.set_value();
            }
        });
    }
    // Waits for the first call (Async work).
    void wait() { done.get_future().wait(); }
    int calls = 0;
    std::vector<float> received;
    bool signalled = false;
    // Its future can be taken once, so wait works once per Recorder and each awaited step needs a
    // new one. The value is set after calls and received are written, which makes both readable
    // from the test thread once wait returns.
    std::promise<void> done;
};

// Catches BV::Exception only. Another type, such as std::bad_weak_ptr, passes through and fails
// the test instead of being compared as text.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& error) {
        return error.what();
    }
    return "";
}

// Demands the exact message, not a part of it. A call that does not throw is recorded as a
// non-fatal failure, so the remaining checks of the test still run.
void expectFails(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no failure, expected " << message;
    } catch (const BV::Exception& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

class NeuralFaceEffectTextureTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        // Checked before the base SetUp, so a machine without the photo does no graphics work.
        // GTEST_SKIP returns from this function at once.
        if (!std::filesystem::exists(PHOTO))
            GTEST_SKIP() << PHOTO << " (opencv-doc) is not installed";
        EffectsTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be tested
        // here before a scene is built.
        if (IsSkipped())
            return;
        // The provider's tracker keeps the fitted landmark models: on the photo at its own
        // 548 × 342 the platform detector's box is about twice the face and a face width to
        // its right, which the trained face mesh rightly refuses while the fitted cascade
        // follows it.
        BV::Tracking::Face::FaceMeshPipeline::setTrainedLandmarksAllowed(false);
        scene = Testing::makeScene();
        // -1: the file as it is, in B, G, R order.
        const cv::Mat bgr = BV::OpenCVUtils::OpenCVMatFromFile(PHOTO, -1);
        // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
        // picture.
        ASSERT_FALSE(bgr.empty());
        // The conversion swaps red and blue and adds an alpha of 255, which is why later
        // comparisons can expect opaque pixels.
        cv::cvtColor(bgr, photo, cv::COLOR_BGR2RGBA);
        // GL textures keep the bottom row first: the camera's picture reads back upright.
        std::vector<Pixel> pixels;
        // Walks the rows from the bottom up: for a picture 342 rows high, row 341 is pushed first
        // and row 0 last.
        for (int y = photo.rows - 1; y >= 0; --y)
            for (int x = 0; x < photo.cols; ++x) {
                const cv::Vec4b p = photo.at<cv::Vec4b>(y, x);
                pixels.push_back({p[0], p[1], p[2], p[3]});
            }
        // The texture and the provider both receive the scene as a raw pointer, so neither may be
        // used after the scene is destroyed.
        input = std::make_shared<Primitives::Texture>(scene.get(), texture(width(), height(), pixels));
        provider = std::make_shared<NeuralFaceEffectTextureProvider>(scene.get());
    }
    // Runs after a skipped SetUp too, when these pointers are still null and the resets do
    // nothing. Otherwise the order matters: the provider and the input go before the scene they
    // point to.
    void TearDown() override {
        provider.reset();
        input.reset();
        scene.reset();
        // The switch is static and outlives the fixture, so it is turned back on for the tests
        // that follow in the same process.
        BV::Tracking::Face::FaceMeshPipeline::setTrainedLandmarksAllowed(true);
        EffectsTest::TearDown();
    }
    std::uint32_t width() const { return static_cast<std::uint32_t>(photo.cols); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(photo.rows); }
    // Takes picture coordinates, with row 0 at the top. Texture rows run the other way, so a
    // texture row has to be converted before it is used here.
    Pixel photoPixel(std::uint32_t x, std::uint32_t y) const {
        const cv::Vec4b p = photo.at<cv::Vec4b>(static_cast<int>(y), static_cast<int>(x));
        return {p[0], p[1], p[2], p[3]};
    }
    // An effect folder: the inverting network and its face-craft configuration.
    std::shared_ptr<Primitives::BinAsset> inversionAsset() {
        // The folder name is repeated in the FileInfo below, which finds the folder through this
        // name and the temporary path.
        const std::filesystem::path folder = std::filesystem::path(temp.path()) / "inversion";
        std::filesystem::create_directories(folder);
        // Each stream is a temporary that closes at the end of its own statement, so the file is
        // complete on disk before the asset is made.
        std::ofstream(folder / "config.json")
            << R"({"inputLayer": "image", "outputLayer": "out", "textureSize": [64, 64], "targetSize": 64,
                  "stitchingType": "none"})";
        // Weight -1 and bias 255 turn a channel value v into 255 - v, for instance 200 into 55.
        // Binary mode keeps the model's bytes unchanged.
        std::ofstream(folder / "model.pb", std::ios::binary) << OE::NeuralEffect::Testing::effectTestModel(
            {.weight = -1.0f, .bias = 255.0f, .width = SQUARE, .height = SQUARE});
        return std::make_shared<Primitives::BinAsset>(
            scene.get(), std::make_shared<Resources::BinFileProvider>(
                             scene.get(), BV::IO::FileInfo("inversion", temp.path() + "/",
                                                           Serialization::FileLocation::LENS_RELATIVE)));
    }
    std::vector<Pixel> output() {
        BV::Graphics::INativeTexture* native = provider->acquireInternal();
        // An ASSERT cannot be used in a function that returns a value, so a null texture is
        // recorded here and the empty result makes the caller's size check fail.
        EXPECT_NE(native, nullptr);
        if (!native)
            return {};
        // The provider keeps ownership. The aliasing constructor with an empty owner gives a
        // shared pointer that never deletes the texture, so the reading must finish while the
        // provider still holds it.
        return read(std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), native));
    }

    // Declared first and therefore destroyed last among these members, so the effect files outlast
    // the provider that was given them.
    QuorTesting::TempFolder temp;
    cv::Mat photo;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<Primitives::Texture> input;
    std::shared_ptr<NeuralFaceEffectTextureProvider> provider;
};

// Walks the provider through its refusals in order, starting from a fresh one. Each step relies on
// the state left by the step before, so the calls cannot be reordered freely.
TEST_F(NeuralFaceEffectTextureTest, SettingsAreCheckedAndAnyTrackStartsLoading) {
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    EXPECT_EQ(provider->toString(),
              "NeuralFaceEffectTextureProvider numberOfFaces: 0, processingMode: Sync, faceTrackingMode: Fast");

    // The upper limit is inclusive: 128 is taken, 129 and -1 are refused, and the getter
    // afterwards still answers 128.
    provider->setNumberOfFacesToTrack(128);
    for (const std::int32_t count : {129, -1}) {
        expectFails([&] { provider->setNumberOfFacesToTrack(count); }, "Face count is out of range");
    }
    EXPECT_EQ(provider->getNumberOfFacesToTrack(), 128);
    provider->setProcessingMode(ProcessingMode::Async);
    // The value 2 lies outside the enumeration. The mode set just before must survive the refusal.
    expectFails([&] { provider->setProcessingMode(static_cast<ProcessingMode>(2)); }, "N\\A");
    EXPECT_EQ(provider->getProcessingMode(), ProcessingMode::Async);
    // The getter still answers 1 after 0 is set. By the script enums checked in the last test, 1
    // is Fast, the mode toString reported at the start.
    provider->setFaceTrackingMode(0);
    EXPECT_EQ(provider->getFaceTrackingMode(), 1);

    // The first track turns the provider Loading, even one that is refused.
    Recorder<> finished;
    // Before any track, process is refused and leaves the provider Idle, unlike trackFaces below,
    // which moves it to Loading before it checks its callback. The mode is Async by now, yet these
    // refusals still reach the caller as exceptions.
    expectFails([&] { provider->process(finished.callback()); }, "N\\A");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    expectFails([&] { provider->trackFaces(nullptr); }, "missing onFinished callback");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    expectFails([&] { provider->trackFaces(finished.callback()); }, "input matrix is empty");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    expectFails([&] { provider->registerEffect("inv", nullptr); }, "N\\A");
    expectFails([&] { provider->unregisterEffect("inv"); }, "N\\A");
    expectFails([&] { provider->setInput(nullptr); }, "N\\A");
    // The Recorder is a temporary that dies with the statement, so this form suits only calls that
    // throw without keeping the callback for later.
    expectFails([&] { provider->computeResultingPlainFaceLandmarks(0, Recorder<std::vector<float>>().callback()); },
                "N\\A");
    EXPECT_EQ(finished.calls, 0);
}

// Follows one picture through the Sync path: track, process without an effect, track again,
// process with the effect, load, read back, clear.
TEST_F(NeuralFaceEffectTextureTest, SyncRunRestylesTheFoundFaceAndUploadsThePictureUpsideDown) {
    provider->setInput(input);
    Recorder<> tracked;
    // In Sync mode the callback has run by the time the call returns, so the count is checked at
    // once without wait.
    provider->trackFaces(tracked.callback());
    EXPECT_EQ(tracked.calls, 1);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading);
    const std::vector<glm::vec4> boxes = provider->getTrackedFaceBoundingBoxes();
    // Fatal, because the next line indexes the first box.
    ASSERT_EQ(boxes.size(), 1u);
    // The box holds left, top, width and height as fractions of the picture, so z and w are sizes,
    // not the opposite corner.
    const glm::vec4 box = boxes[0];
    for (int c = 0; c < 4; ++c) {
        EXPECT_GT(box[c], 0.0f);
        EXPECT_LT(box[c], 1.0f);
    }

    provider->registerEffect("inv", inversionAsset());
    // One face is tracked, so 0 is the only valid index; 1 and -1 are refused, and so is an effect
    // name that was never registered.
    expectFails([&] { provider->applyEffect(1, "inv"); }, "N\\A");
    expectFails([&] { provider->applyEffect(0, "missing"); }, "N\\A");
    expectFails([&] { provider->removeEffect(-1); }, "N\\A");
    expectFails([&] { provider->computeResultingPlainFaceLandmarks(1, Recorder<std::vector<float>>().callback()); },
                "N\\A");

    // Without an effect the finished picture is the photo: its face is found again.
    Recorder<> plain;
    provider->process(plain.callback());
    EXPECT_EQ(plain.calls, 1);
    Recorder<std::vector<float>> landmarks;
    provider->computeResultingPlainFaceLandmarks(0, landmarks.callback());
    ASSERT_EQ(landmarks.calls, 1);
    // The 136 floats are x and y pairs, which makes 68 points. The loop below therefore steps by
    // two.
    ASSERT_EQ(landmarks.received.size(), 136u);
    for (std::size_t i = 0; i < 136; i += 2) {
        // A loose bound: each point may lie up to one full box width from the centre. For a box at
        // 0.4 with width 0.1 the centre is 0.45, and x from 0.35 to 0.55 passes.
        EXPECT_NEAR(landmarks.received[i], box.x + box.z / 2, box.z) << i;
        EXPECT_NEAR(landmarks.received[i + 1], box.y + box.w / 2, box.w) << i;
    }

    // The tracker restarted on the finished picture; track again before choosing effects.
    provider->trackFaces(tracked.callback());
    ASSERT_EQ(provider->getTrackedFaceBoundingBoxes().size(), 1u);
    // Effects are chosen by face index, so this has to follow the track that found the face.
    provider->applyEffect(0, "inv");
    Recorder<> processed;
    provider->process(processed.callback());
    EXPECT_EQ(processed.calls, 1);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loading) << "uploaded only by the next load";

    // process only leaves a finished picture waiting; this call uploads it and moves the provider
    // from Loading to Loaded.
    provider->load(Resources::LoadHint::OnAcquire);
    ASSERT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider->getWidth(), width());
    EXPECT_EQ(provider->getHeight(), height());
    EXPECT_EQ(provider->getColorspace(), BV::Graphics::INativeTexture::Format::RGBA8);
    const std::vector<Pixel> pixels = output();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width() * height()));
    // Texture row y holds picture row height - 1 - y.
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return pixels[(height() - 1 - y) * width() + x]; };
    // Turns the centre of the box into a pixel: with left 0.4, width 0.1 and a picture 548 wide,
    // 0.45 * 548 = 246.6, cut to column 246.
    const auto x0 = static_cast<std::uint32_t>((box.x + box.z / 2) * static_cast<float>(width()));
    const auto y0 = static_cast<std::uint32_t>((box.y + box.w / 2) * static_cast<float>(height()));
    // Both reads use picture coordinates. For a picture 548 by 342, at(2, 2) reads texture row
    // 339, which is index 339 * 548 + 2 = 185774.
    const Pixel source = photoPixel(x0, y0), restyled = at(x0, y0);
    // Only the three colours are inverted. Alpha is checked separately because it must stay 255
    // and not become 0.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(restyled[c], 255 - source[c], NETWORK_ROUNDING) << "channel " << c << ": the face is inverted";
    EXPECT_EQ(restyled[3], 255);
    // Exact equality without the rounding allowance, since pixels outside the face must come
    // through unchanged. The points sit two pixels in from the edges.
    for (const auto& [x, y] : {std::pair{2u, 2u}, std::pair{width() - 3, height() - 3}, std::pair{width() - 3, 2u}})
        EXPECT_EQ(at(x, y), photoPixel(x, y)) << x << ", " << y << " is far from the face";

    // Nothing pending: a load keeps the picture; clear forgets faces but not effects.
    BV::Graphics::INativeTexture* uploaded = provider->acquireInternal();
    provider->load(Resources::LoadHint::OnAcquire);
    // The same pointer shows that the second load did not replace the texture.
    EXPECT_EQ(provider->acquireInternal(), uploaded);
    provider->clear();
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(provider->acquireInternal(), nullptr);
    // No face is tracked after clear, so index 0 is now out of range.
    expectFails([&] { provider->applyEffect(0, "inv"); }, "N\\A");
    // Unregistering an unknown name throws, as the first test shows, so passing here proves that
    // the effect survived clear.
    provider->unregisterEffect("inv");
}

TEST_F(NeuralFaceEffectTextureTest, AsyncWorkRunsOnTheWorkerAndAFailedItemCallsNoOne) {
    provider->setProcessingMode(ProcessingMode::Async);
    provider->setInput(input);
    Recorder<> tracked;
    provider->trackFaces(tracked.callback());
    // The boxes may be read only after this wait, since the worker may still be tracking when
    // trackFaces returns.
    tracked.wait();
    ASSERT_EQ(provider->getTrackedFaceBoundingBoxes().size(), 1u);

    // No finished picture yet: the worker's item fails, is logged and calls nobody; the
    // worker goes on with the next item.
    Recorder<std::vector<float>> landmarks;
    // Returns without throwing, although the item is bound to fail later on the worker.
    provider->computeResultingPlainFaceLandmarks(0, landmarks.callback());
    Recorder<> again;
    provider->trackFaces(again.callback());
    // The landmark item was queued earlier, so once this later item has answered, the zero count
    // below is final and not merely early.
    again.wait();
    EXPECT_EQ(landmarks.calls, 0);

    provider->registerEffect("inv", inversionAsset());
    provider->applyEffect(0, "inv");
    Recorder<> processed;
    provider->process(processed.callback());
    processed.wait();
    // The worker finishes the picture, but the upload still needs this call from the test thread,
    // after the wait.
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(output().size(), static_cast<std::size_t>(width() * height()));
}

// A script function whose scene, event manager and script state are gone: queuing its call
// throws std::bad_weak_ptr. Inline (Sync) the caller hears it; on the workers (Async) the
// item ends with a log, and the provider goes on with the next call.
TEST_F(NeuralFaceEffectTextureTest, QueuingForAGoneSceneThrowsToTheCallerOrEndsTheWorkersItem) {
    std::shared_ptr<NeuralFaceEffectTextureProvider::Callback> orphan;
    {
        // The scene lives only inside this block. The callback is built while it is alive and is
        // kept by the pointer declared outside.
        std::unique_ptr<Scene> gone = Testing::makeScene(25);
        duk_context* context = gone->getScriptManager()->getEngine()->getContext();
        // The evaluated function is left on top of the context's value stack, and JsRef is given
        // only the context, so nothing may change the stack between the two calls.
        duk_eval_string(context, "(function () {})");
        auto function = std::make_shared<Scripting::ScriptCallback>();
        function->function = std::make_shared<BV::JsRef>(context);
        function->scene = gone.get();
        orphan = NeuralFaceEffectTextureProvider::Callback::fromScript(Events::holdScriptFunction(function));
    }
    ASSERT_NE(orphan, nullptr);
    provider->setInput(input);
    EXPECT_THROW(provider->trackFaces(orphan), std::bad_weak_ptr);
    provider->registerEffect("inv", inversionAsset());
    // Works although trackFaces threw: the face was already found and stored, and only the answer
    // could not be queued.
    provider->applyEffect(0, "inv");
    EXPECT_THROW(provider->process(orphan), std::bad_weak_ptr);

    provider->setProcessingMode(ProcessingMode::Async);
    // The same call that threw in Sync mode now returns quietly, because its answer is queued on
    // the worker.
    provider->trackFaces(orphan);
    Recorder<> tracked;
    provider->trackFaces(tracked.callback());
    // Answered only if the worker survived the orphan's item queued before it.
    tracked.wait();
    EXPECT_EQ(tracked.calls, 1);
    provider->process(orphan);
    Recorder<> processed;
    provider->process(processed.callback());
    processed.wait();
    provider->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
}

// Saves a provider with a given face count and reads it back, to show that loading applies the
// same limit of 128 as the setter.
TEST_F(NeuralFaceEffectTextureTest, TheSceneFilesFaceCountIsCheckedLikeTheScriptsOne) {
    struct Case {
        std::int32_t count;
        std::string failure;
    };
    for (const Case& c :
         {Case{3, ""}, Case{129, "Face count is out of range"}, Case{-1, "Face count is out of range"}}) {
        Serialization::BinarySerializer writer;
        writer.begin("p");
        // The type name tells the deserializer which class to create, so it must equal the name
        // registered with the factory.
        writer.writeString("type", "Provider.NeuralFaceEffectTextureProvider");
        writer.writeInt32("numberOfFacesToTrack", c.count);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("p");
        std::shared_ptr<Serialization::ISerializable> read;
        // When reading throws, the assignment never happens and read stays null, so the cast below
        // is reached only for the accepted count.
        EXPECT_EQ(failureOf([&] { read = reader.deserializeSerializable(nullptr); }), c.failure) << c.count;
        if (c.failure.empty()) {
            auto made = std::dynamic_pointer_cast<NeuralFaceEffectTextureProvider>(read);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->getNumberOfFacesToTrack(), 3);
        }
    }
}

TEST_F(NeuralFaceEffectTextureTest, TheFactoryMakesItByNameAndScriptsSeeItsEnums) {
    Serialization::Factory factory;
    // The factory hands back a raw pointer, and the unique_ptr takes ownership of it. The cast
    // pointer below only borrows the object.
    std::unique_ptr<Serialization::ISerializable> made(factory.create<Serialization::ISerializable>(
        "Provider.NeuralFaceEffectTextureProvider", scene.get(), BV::uid()));
    const auto* made_ = dynamic_cast<NeuralFaceEffectTextureProvider*>(made.get());
    ASSERT_NE(made_, nullptr);
    // The object answers to its base type names as well as its own, but not to the name of another
    // texture provider.
    for (const char* name : {"Provider", "ScriptObject", "TextureProvider", "Provider.NeuralFaceEffectTextureProvider"})
        EXPECT_TRUE(made_->isOfType(name)) << name;
    EXPECT_FALSE(made_->isOfType("Provider.FaceTextureProvider"));

    const std::string script =
        "[ProcessingMode.Async, FaceTrackingMode.Fast, FaceTrackingMode.Precise, "
        "FaceCount.Unlimited].join()";
    // Read in order: Async is 1, Fast is 1, Precise is 0 and Unlimited is 128, the highest count
    // the setter accepts.
    EXPECT_EQ(Testing::evalScript(*scene, script), "1,1,0,128");
}

}  // namespace
