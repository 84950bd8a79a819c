// The base neural face effect texture on the GL back end (headless llvmpipe): a tiny
// inverting network run on the face region of a gradient picture, drawn back over a copy of
// the picture; what is handed out without a face; the model loaded on the spot and on the
// provider's worker; the failures.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/BaseNeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using OE::NeuralEffect::Testing::EffectNet;
using Resources::BaseNeuralFaceEffectTextureProvider;

// Width and height differ on purpose of the geometry checks: the factor 96 / 128 = 0.75 shows up
// in the expected corners, so mixing up width units and height units makes them fail.
constexpr std::uint32_t WIDTH = 128, HEIGHT = 96;
// The network computes 255 - value per channel, so an input of 90 should come back as about 165.
const EffectNet INVERSION{.weight = -1.0f, .bias = 255.0f};

// Runs the call and returns the exception's text, or the sentinel "no failure" when it returns
// normally. Tests compare against that exact sentinel, so changing the words here means changing
// them there. Something thrown that does not derive from std::exception passes through.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// One upright face: eyes at y 40 (x 54 and 74), mouth corners at y 60, face scale 16.
// With the model's default placement (position 1, scales 1) its region is the square of
// side 32 around (64, 42): pixels 48..80 by 26..58.
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    // Builds the one face from the landmark indices that the region is computed from: 36 to 47 for
    // the eyes, 48 and 54 for the mouth corners, 0 and 16 for the jaw. The remaining points sit at
    // (64, 50). A smaller count leaves out what it cannot hold, which the test of the short
    // landmark list uses.
    explicit FaceFrame(std::size_t points = BV::LandmarkConstants::MEASURED_POINTS) {
        BV::Landmarks face;
        face.size = {static_cast<int>(WIDTH), static_cast<int>(HEIGHT)};
        face.points.assign(points, glm::vec2(64.0f, 50.0f));
        for (std::size_t i = 36; i < 48 && i < points; ++i)
            face.points[i] = {i < 42 ? 54.0f : 74.0f, 40.0f};
        // Index 54 has to exist, so 55 points are the least that get mouth corners; with 54 points
        // both stay at the filler position.
        if (points > 54) {
            face.points[48] = {56.0f, 60.0f};
            face.points[54] = {72.0f, 60.0f};
        }
        // The face scale is the jaw's width, not the posed model's scale.
        face.candideData.transform.m = {10, 0, 0, 64, 0, 10, 0, 48, 0, 0, 10, 0};
        // The two jaw ends lie 72 - 56 = 16 pixels apart, which gives the face scale of 16 and,
        // doubled, the region's side of 32.
        if (points > 16) {
            face.points[0] = {56.0f, 50.0f};
            face.points[16] = {72.0f, 50.0f};
        }
        face.updateRigidBodyTransform();
        faces.push_back(face);
    }
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces.size(); }
    // The pointer refers into the faces vector, so it holds until that vector is changed. An index
    // past the end gives null.
    const BV::Landmarks* getFaceLandmarks(std::size_t face) const override {
        return face < faces.size() ? &faces[face] : nullptr;
    }
    // Public so that a test can empty it for a frame without a face, or move the points of the
    // face it holds.
    std::vector<BV::Landmarks> faces;
};

class BaseNeuralFaceEffectTest : public BV::Testing::EffectsTest {
protected:
    // Builds a scene, a provider without input or model, and the gradient picture as a texture.
    // Each test then sets the input before the model, since a model set without an input fails.
    void SetUp() override {
        EffectsTest::SetUp();
        // A skipped test still runs TearDown, which then resets null pointers.
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        provider = std::make_shared<BaseNeuralFaceEffectTextureProvider>(scene.get());
        for (std::uint32_t y = 0; y < HEIGHT; ++y)
            for (std::uint32_t x = 0; x < WIDTH; ++x)
                picture.push_back({static_cast<int>(2 * x), static_cast<int>(2 * y + 30), 90, 255});
        // The loop fills the picture in memory order, so its y is a memory row, not an image row.
        // Red grows to 2 * 127 = 254 and green to 2 * 95 + 30 = 220, so no value leaves the byte
        // range, and blue is 90 throughout.
        inputNative = texture(WIDTH, HEIGHT, picture);
        input = std::make_shared<Primitives::Texture>(scene.get(), inputNative);
    }
    void TearDown() override {
        // The provider was given a raw pointer to the scene, so it is released first, then the
        // textures, then the scene, and the base fixture is torn down last.
        provider.reset();
        input.reset();
        inputNative.reset();
        scene.reset();
        EffectsTest::TearDown();
    }
    // A model folder; without weights its load fails.
    std::shared_ptr<Primitives::BinAsset> modelAsset(const std::string& name, const EffectNet& net = INVERSION,
                                                     bool weights = true) {
        // The name picks the folder, so a second call with the same name writes over the same
        // files. A call without weights does not delete a model.pb that is already there, so a
        // broken model needs a name of its own.
        const std::filesystem::path folder = std::filesystem::path(temp.path()) / name;
        std::filesystem::create_directories(folder);
        // Both files are written through temporary streams that close at the end of their
        // statement, so the contents are complete before the provider is asked to load them. The
        // warp variant names two outputs, the plain one a single output layer.
        std::ofstream(folder / "config.json") << (net.warp ? R"({"inputLayer": "image", "textureSize": [64, 64],
                                                    "output": {"name": "out", "warp": "warp"}})"
                                                           : R"({"inputLayer": "image", "outputLayer": "out",
                                                    "textureSize": [64, 64]})");
        if (weights)
            std::ofstream(folder / "model.pb", std::ios::binary) << OE::NeuralEffect::Testing::effectTestModel(net);
        return std::make_shared<Primitives::BinAsset>(
            scene.get(),
            std::make_shared<Resources::BinFileProvider>(
                scene.get(), BV::IO::FileInfo(name, temp.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
    }
    void frameWith(const Infrastructure::ITrackingFrame* frame) {
        // Tracking goes first because the render draws with the region found here.
        provider->onTrackingDataUpdated(frame);
        provider->render(*renderer);
    }
    // Reads back whatever the provider hands out at the moment, be it its own output or another
    // texture.
    std::vector<Pixel> handedOut() {
        BV::Graphics::INativeTexture* native = provider->acquireInternal();
        EXPECT_NE(native, nullptr);
        // The ASSERT macros cannot be used in a function that returns a value, so a null texture
        // is recorded above and gives an empty list, which fails the caller's size check.
        if (!native)
            return {};
        // The aliasing constructor with an empty owner gives a shared pointer that does not own
        // the texture, so letting it go does not delete what the provider still holds.
        return read(std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), native));
    }
    // The input's memory rows run bottom up: image row y is memory row HEIGHT - 1 - y.
    static std::size_t at(std::uint32_t x, std::uint32_t imageY) { return (HEIGHT - 1 - imageY) * WIDTH + x; }
    // Checks red, green and blue of the processed picture against the input: inverted inside the
    // face region, unchanged away from it. Alpha is not compared.
    void expectInvertedInRegionOnly(const std::vector<Pixel>& out) {
        ASSERT_EQ(out.size(), picture.size());
        int inside = 0;
        for (std::uint32_t y = 0; y < HEIGHT; ++y)
            for (std::uint32_t x = 0; x < WIDTH; ++x) {
                const Pixel& in = picture[at(x, y)];
                const Pixel& got = out[at(x, y)];
                // The region is 48..80 by 26..58. Pixels are checked as inside from 50 to 78 and
                // 28 to 56, and as outside from 3 pixels beyond the edge. The band between is left
                // unchecked, because the edge itself falls there.
                const bool region = x > 49 && x < 79 && y > 27 && y < 57;
                const bool outside = x < 46 || x > 82 || y < 24 || y > 60;
                for (int c = 0; c < 3; ++c) {
                    if (region) {
                        // The inside has gone through a 64 by 64 crop, the network and the drawing
                        // back, so it gets a tolerance of 4; the copied surroundings get 1.
                        ASSERT_NEAR(got[c], 255 - in[c], 4) << x << "," << y << " channel " << c;
                    } else if (outside) {
                        ASSERT_NEAR(got[c], in[c], 1) << x << "," << y << " channel " << c;
                    }
                }
                inside += region;
            }
        // Guards against bounds that match almost nothing: 29 columns by 29 rows give 841 inside
        // pixels.
        EXPECT_GT(inside, 700);
    }

    QuorTesting::TempFolder temp;
    std::unique_ptr<Scene> scene;
    std::vector<Pixel> picture;
    std::shared_ptr<BV::Graphics::INativeTexture> inputNative;
    std::shared_ptr<Primitives::Texture> input;
    std::shared_ptr<BaseNeuralFaceEffectTextureProvider> provider;
    FaceFrame face;
};

TEST_F(BaseNeuralFaceEffectTest, TheRegionIsASquareAroundTheEyesAndTheCropPutsItUpright) {
    provider->setInput(input);
    provider->setModel(modelAsset("inv"));
    // The size comes from textureSize in the written config.json, so this also shows that the
    // configuration was read during setModel.
    EXPECT_EQ(provider->getConfig().inputSize, cv::Size(64, 64));
    provider->onTrackingDataUpdated(&face);
    ASSERT_TRUE(provider->isFaceFound());
    EXPECT_FLOAT_EQ(provider->getRotationAngle(), 0.0f);
    // Width units: x 2px/W - 1, y H/W - 2py/W.
    const auto units = [](float x, float y) { return glm::vec2(2 * x / WIDTH - 1, 0.75f - 2 * y / WIDTH); };
    // The order is top left, bottom left, top right, bottom right, with y pointing up. For (48,
    // 26) the result is 96 / 128 - 1 = -0.25 and 0.75 - 52 / 128 = 0.34375.
    const glm::vec2 expected[4] = {units(48, 26), units(48, 58), units(80, 26), units(80, 58)};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(provider->getRoiCorners()[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(provider->getRoiCorners()[i].y, expected[i].y, 1e-5f) << i;
    }
    provider->render(*renderer);
    const glm::vec2 mapped[4] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (std::size_t i = 0; i < 4; ++i) {
        // Width units become clip coordinates by stretching y by 128 / 96: 0.34375 turns into
        // 0.4583, which equals 1 - 2 * 26 / 96. The crop transform has to take the four corners
        // from there to the corners of the full target.
        const glm::vec2 corner = expected[i] * glm::vec2(1.0f, float(WIDTH) / float(HEIGHT));
        const glm::vec3 p = provider->getCropTransform() * glm::vec3(corner, 1.0f);
        EXPECT_NEAR(p.x, mapped[i].x, 1e-4f) << i;
        EXPECT_NEAR(p.y, mapped[i].y, 1e-4f) << i;
    }
    // A second render before the next tracking update (a read-back renders first) crops the
    // same region.
    const glm::mat3 firstCrop = provider->getCropTransform();
    provider->render(*renderer);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(glm::distance(provider->getRoiCorners()[i], expected[i]), 0.0f, 1e-5f) << i;
    EXPECT_EQ(provider->getCropTransform(), firstCrop);

    // A face turned by a quarter turn clockwise on the picture (y down): its angle.
    FaceFrame turned;
    // Turns each point around (64, 48) by mapping an offset (dx, dy) to (-dy, dx). The eyes move
    // from (54, 40) and (74, 40) to (72, 38) and (72, 58), so the line between them points
    // straight down the picture, a quarter turn.
    for (glm::vec2& point : turned.faces[0].points)
        point = glm::vec2(64.0f, 48.0f) + glm::vec2(-(point.y - 48.0f), point.x - 64.0f);
    // Called directly with the face scale of 16, so this step needs no tracking update.
    provider->calculateROIandRotationAngle(turned.faces[0].points, 16.0f);
    EXPECT_NEAR(provider->getRotationAngle(), 1.5707963f, 1e-5f);
}

TEST_F(BaseNeuralFaceEffectTest, TheEffectChangesTheFaceRegionOnly) {
    struct Case {
        const char* name;
        EffectNet net;
    };
    EffectNet warped = INVERSION;
    warped.warp = true;
    warped.inputChannels = 3;
    for (const Case& c : {Case{"inv", INVERSION}, Case{"warp", warped}}) {
        SCOPED_TRACE(c.name);
        // A new provider for each case keeps the first model's targets and state out of the
        // second.
        provider = std::make_shared<BaseNeuralFaceEffectTextureProvider>(scene.get());
        provider->setInput(input);
        provider->setModel(modelAsset(c.name, c.net));
        frameWith(&face);
        EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Loaded);
        EXPECT_EQ(provider->getWidth(), WIDTH);
        EXPECT_EQ(provider->getHeight(), HEIGHT);
        // With a face the provider hands out its own output texture, not the input. This holds for
        // the warp case too, whose pixels are not compared.
        EXPECT_EQ(provider->acquireInternal(), provider->getOutputTexture()->getProvider()->acquire().resource);
        if (!c.net.warp)
            expectInvertedInRegionOnly(handedOut());
    }
}

TEST_F(BaseNeuralFaceEffectTest, WithoutAFaceOrWhilePausedTheInputIsHandedOut) {
    // The shared blank texture is what the provider hands out until a frame with a face has been
    // processed. After that, a frame without a face hands out the input instead.
    auto* blank = Infrastructure::SharedResources::currentOrNull()
                      ->getPredefinedTexture(Infrastructure::PredefinedTexture::Blank)
                      ->getProvider()
                      ->acquire()
                      .resource;
    provider->setInput(input);
    EXPECT_EQ(provider->acquireInternal(), blank) << "before the first processed frame";
    provider->setModel(modelAsset("inv"));
    FaceFrame none;
    none.faces.clear();
    frameWith(&none);
    EXPECT_FALSE(provider->isFaceFound());
    EXPECT_EQ(provider->acquireInternal(), blank) << "still no processed frame";

    frameWith(&face);
    // Only a difference from the input is checked here; the point is that the next frame, without
    // a face, switches back to it.
    EXPECT_NE(provider->acquireInternal(), inputNative.get());
    frameWith(&none);
    EXPECT_EQ(provider->acquireInternal(), inputNative.get());
    // The transform has to follow the texture handed out, otherwise the input would be drawn with
    // the wrong orientation.
    EXPECT_EQ(provider->getTransform(), input->getProvider()->getTransform());

    BV::TrackingParameters parameters;
    parameters.faceParameters.numberOfFaces = 0;
    provider->updateTrackingParameters(parameters);
    // The provider raises the request from 0 faces to 1 and adds its requirement bit. Paused, it
    // leaves both values as they came, as the second set of parameters below shows.
    EXPECT_EQ(parameters.faceParameters.requirementMask, 0x8u);
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 1u);

    provider->setPaused(true);
    BV::TrackingParameters paused;
    paused.faceParameters.numberOfFaces = 0;
    provider->updateTrackingParameters(paused);
    EXPECT_EQ(paused.faceParameters.requirementMask, 0u);
    EXPECT_EQ(paused.faceParameters.numberOfFaces, 0u);
    frameWith(&face);
    EXPECT_FALSE(provider->isFaceFound()) << "tracking ignored while paused";
    EXPECT_EQ(provider->acquireInternal(), inputNative.get());

    // Clearing pauses and drops the targets; unpausing remakes them at the next face.
    provider->setPaused(false);
    frameWith(&face);
    provider->clear();
    EXPECT_TRUE(provider->getPaused());
    EXPECT_FALSE(provider->getOutputTexture());
    provider->setPaused(false);
    // The model is set again after clear() and the unpausing, and the frame with a face then makes
    // a new output texture.
    provider->setModel(modelAsset("inv"));
    frameWith(&face);
    ASSERT_TRUE(provider->getOutputTexture());
    EXPECT_EQ(provider->acquireInternal(), provider->getOutputTexture()->getProvider()->acquire().resource);
}

TEST_F(BaseNeuralFaceEffectTest, ModelsLoadOnTheSpotOrOnTheWorkerAndTellTheScript) {
    int told = 0;
    // The counter goes up with each finished load that is told, so comparing it after each step
    // shows both missing and repeated calls.
    provider->setLoadingFinishedCallback(
        std::make_shared<BaseNeuralFaceEffectTextureProvider::Callback>([&] { ++told; }));
    provider->setInput(input);
    provider->setModel(modelAsset("inv"));
    EXPECT_EQ(told, 1) << "a load on the spot tells at once";

    provider->setAsyncLoad(true);
    EXPECT_TRUE(provider->getAsyncLoad());
    // With asynchronous loading setModel returns without telling; the count stays at 1 until the
    // provider is polled, even if the worker is quick.
    provider->setModel(modelAsset("inv"));
    EXPECT_EQ(told, 1);
    // Until the worker is done frames do nothing; the first one after it tells, once.
    for (int i = 0; i < 20000 && !provider->checkLoadingFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(told, 2);
    frameWith(&face);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(provider->acquireInternal(), provider->getOutputTexture()->getProvider()->acquire().resource);

    // A failed load is reported once; the provider then waits for a new model.
    provider->setModel(modelAsset("broken", INVERSION, false));
    std::string failure = "no failure";
    for (int i = 0; i < 20000 && failure == "no failure"; ++i) {
        failure = failureOf([&] { provider->onTrackingDataUpdated(&face); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(failure, "no failure");
    EXPECT_EQ(failureOf([&] { frameWith(&face); }), "no failure");
    EXPECT_FALSE(provider->checkLoadingFinished());
    // A failed load does not call the loading finished callback.
    EXPECT_EQ(told, 2);
}

TEST_F(BaseNeuralFaceEffectTest, FailuresCarryTheirMessages) {
    // Texture features arrive as blue, green, red in 0..1.
    provider->setTexture("picture", input);
    const cv::Mat& bgr = provider->getFeatures().at("picture");
    ASSERT_EQ(bgr.type(), CV_32FC3);
    // Blue is 90 in every pixel, so the row order does not matter here, while red is 0 in the
    // first column. Swapped channels would therefore give 0 instead of 0.353.
    EXPECT_NEAR(bgr.at<cv::Vec3f>(0, 0)[0], 90.0f / 255.0f, 1e-6f) << "blue first";
    provider->setTexture("picture", nullptr);
    EXPECT_TRUE(provider->getFeatures().empty());
    EXPECT_EQ(failureOf([&] { provider->setModel(modelAsset("inv")); }), "N\\A") << "no input";
    EXPECT_TRUE(provider->getModel()) << "the model stays set";
    provider->setInput(input);
    // The folder "none" is not created. The check below compares just the end of the path, because
    // the temporary folder's own path differs between runs.
    const auto missing = std::make_shared<Primitives::BinAsset>(
        scene.get(),
        std::make_shared<Resources::BinFileProvider>(
            scene.get(), BV::IO::FileInfo("none", temp.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
    // The file layer's own error names the missing configuration.
    EXPECT_NE(failureOf([&] { provider->setModel(missing); }).find("/none/config.json' not found"), std::string::npos)
        << "the effect's failure";

    provider->setModel(nullptr);
    EXPECT_TRUE(provider->getPaused()) << "no model clears";
    // Setting a null model has paused the provider, and a paused one ignores frames, so without
    // this the frame below would not reach the error.
    provider->setPaused(false);
    EXPECT_EQ(failureOf([&] { frameWith(&face); }), "Effect was not set");

    provider->setModel(modelAsset("inv"));
    // With 54 points the last index is 53, one short of the mouth corner at 54.
    FaceFrame shortFace(54);
    EXPECT_EQ(failureOf([&] { provider->onTrackingDataUpdated(&shortFace); }), "Insufficient amount of landmarks - 54");
    // The flag stays true after the failure, so it says that a face was tracked, not that its
    // region could be computed.
    EXPECT_TRUE(provider->isFaceFound());

    EffectNet gray = INVERSION;
    gray.outputChannels = 1;
    provider->setModel(nullptr);
    provider->setPaused(false);
    // The one-channel model loads without an error; the channel count is refused when a frame is
    // processed.
    provider->setModel(modelAsset("gray", gray));
    EXPECT_EQ(failureOf([&] { frameWith(&face); }), "Unsupported number of channels: 1");

    // The two floats become a single element with two channels, so 2.0 is read as component 1 of
    // element (0, 0). The temporary vector is gone after this statement, so the checks below need
    // the values to be held by the provider.
    provider->setTypedArray("weights", std::vector<float>{0.5f, 2.0f}.data(), 2);
    ASSERT_EQ(provider->getFeatures().count("weights"), 1u);
    EXPECT_EQ(provider->getFeatures().at("weights").channels(), 2);
    EXPECT_EQ(provider->getFeatures().at("weights").at<cv::Vec2f>(0, 0)[1], 2.0f);
    // A null array removes the feature, as a null texture does.
    provider->setTypedArray("weights", nullptr, 0);
    EXPECT_EQ(provider->getFeatures().count("weights"), 0u);
}

TEST_F(BaseNeuralFaceEffectTest, TheFactoryMakesItByName) {
    Serialization::Factory factory;
    // The factory returns a raw pointer, which the unique_ptr takes over; provider_ below just
    // points into it.
    std::unique_ptr<Serialization::ISerializable> made(factory.create<Serialization::ISerializable>(
        "Provider.BaseNeuralFaceEffectTextureProvider", scene.get(), BV::uid()));
    const auto* provider_ = dynamic_cast<BaseNeuralFaceEffectTextureProvider*>(made.get());
    ASSERT_NE(provider_, nullptr);
    // The type check has to accept the names of the base types as well as the provider's own.
    for (const char* name :
         {"Provider", "ScriptObject", "TextureProvider", "Provider.BaseNeuralFaceEffectTextureProvider"})
        EXPECT_TRUE(provider_->isOfType(name)) << name;
    EXPECT_EQ(provider_->getLoadStatus(), Resources::LoadStatus::Idle);
    EXPECT_EQ(provider_->getTrackingRequirement(), 0x1u);
}

TEST_F(BaseNeuralFaceEffectTest, TheSceneFileLoadsAsynchronouslyUnlessItSaysOtherwise) {
    // The first case leaves the field out of the written scene, the second writes false.
    for (const std::optional<bool> async : {std::optional<bool>(), std::optional<bool>(false)}) {
        Serialization::BinarySerializer writer;
        writer.begin("p");
        // The type name is what lets the deserializer choose the class to create.
        writer.writeString("type", BaseNeuralFaceEffectTextureProvider::typeNameString);
        writer.writeReferenceGeneric("modelAsset", std::shared_ptr<Serialization::SerializableWithUID>(),
                                     "Asset.BinAsset");
        writer.writeReferenceGeneric("inputTexture", std::shared_ptr<Serialization::SerializableWithUID>(),
                                     "Asset.Texture");
        if (async)
            writer.writeBool("asyncLoad", *async);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("p");
        auto made = std::dynamic_pointer_cast<BaseNeuralFaceEffectTextureProvider>(
            std::shared_ptr<Serialization::ISerializable>(reader.deserializeSerializable(nullptr)));
        ASSERT_NE(made, nullptr);
        // A missing asyncLoad reads as true, whereas a provider made in code loads on the spot
        // until told otherwise.
        EXPECT_EQ(made->getAsyncLoad(), async.value_or(true));
        // The null references written above have to come back as null, without starting a load.
        EXPECT_FALSE(made->getModel());
        EXPECT_FALSE(made->getInput());
    }
}

}  // namespace
