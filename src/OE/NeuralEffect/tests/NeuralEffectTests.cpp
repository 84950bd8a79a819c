/*
 * Checks the NeuralEffect base class on its own, with its error messages word for word, and then
 * ZaredadezEffect, which stylises a whole picture with one active model. Folders with a
 * configuration and a small network are built in memory, and results are compared with plain
 * arithmetic on the input. For ZaredadezEffect the input size and cache directory come first, then
 * registration, activation, the input picture and processing; without an active model or a
 * picture, the callback gets false. The last test holds one load to show which calls wait for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/NeuralEffect/NeuralEffect.h"
#include "src/OE/NeuralEffect/ZaredadezEffect.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "src/OE/NeuralEffect/testing/HeldModelFolder.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::NeuralEffect::NeuralEffect;
using OE::NeuralEffect::ZaredadezEffect;
using OE::NeuralEffect::Testing::EffectNet;
using OE::NeuralEffect::Testing::HeldFolder;

constexpr auto HIGH_END = OE::TargetDeviceClass{3};
// Maps x to 255 - x. Width and height stay at their defaults, as the network is run here on
// pictures of several sizes.
const EffectNet INVERSION{.weight = -1.0f, .bias = 255.0f};

// The configuration is passed as whole text so that a test can leave keys out. The default network
// returns its input unchanged.
std::shared_ptr<OE::Testing::MemoryFileFactory> modelFolder(const std::string& config, const EffectNet& net = {}) {
    auto factory = std::make_shared<OE::Testing::MemoryFileFactory>();
    factory->Add("config.json", config);
    factory->Add("model.pb", OE::NeuralEffect::Testing::effectTestModel(net));
    return factory;
}

// Turns a failure into its message. A run that does not throw yields a text of its own, so a
// missing exception shows up as an ordinary mismatch.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

cv::Mat randomPicture(int rows, int cols) {
    cv::Mat picture(rows, cols, CV_8UC3);
    // The fixed seed gives the same picture for the same size on every call. The upper bound of
    // fill is exclusive, so values run from 0 to 255.
    cv::RNG rng(11);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

TEST(NeuralEffectBase, RegistersChecksAndRuns) {
    QuorTesting::TempFolder cache;
    NeuralEffect effect(HIGH_END);
    EXPECT_EQ(failureOf([&] { effect.getInputSize(); }), "Effect was not registered");
    EXPECT_EQ(failureOf([&] { effect.process(cv::Mat(2, 2, CV_8UC3), {}); }), "Effect was not set");

    const std::string config = R"({"inputLayer": "image", "outputLayer": "out", "textureSize": [16, 8],
                                   "textureScale": [2], "texturePosition": 3, "blendMode": 4})";
    // The cache directory is still unset here as well, so this also shows that the size is checked
    // first.
    EXPECT_EQ(failureOf([&] { effect.registerEffect("a", modelFolder(R"({"inputLayer": "image"})")); }),
              "Input image size in config is not positive");
    EXPECT_EQ(failureOf([&] { effect.registerEffect("a", modelFolder(config)); }),
              "Empty m_cacheDirectory, probably not set up");
    EXPECT_EQ(effect.getInputSize(), cv::Size(16, 8));  // the new configuration is in place

    effect.setCacheDirectory(cache.path());
    ASSERT_TRUE(effect.registerEffect("a", modelFolder(config, INVERSION)));
    EXPECT_EQ(effect.getTextureScale(), std::vector<float>{2.0f});
    EXPECT_EQ(effect.getTexturePosition(), 3.0f);
    EXPECT_EQ(effect.getBlendMode(), 4);

    // Rows come first here, while textureSize lists the width first: 8 rows by 16 columns match
    // [16, 8].
    const cv::Mat picture = randomPicture(8, 16);
    const cv::Mat sized = picture;
    struct Case {
        cv::Mat image;
        std::unordered_map<std::string, cv::Mat> features;
        const char* failure;
    };
    const Case cases[] = {
        {cv::Mat(), {}, "Input image is empty"},
        // An empty side input is named before the size is checked.
        {cv::Mat(3, 3, CV_8UC3), {{"mask", cv::Mat()}}, "Input feature mask is empty"},
        {cv::Mat(8, 15, CV_8UC3), {}, "Input image size differs from the size specified in the config file"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { effect.process(c.image, c.features); }), c.failure);

    const auto [inverted, warp] = effect.process(sized, {});
    cv::Mat expected;
    // cv::norm needs both pictures in the same type. The network's output is floating point on the
    // 0 to 255 scale, so the expected picture is converted without scaling.
    cv::Mat(cv::Scalar::all(255) - picture).convertTo(expected, CV_32F);
    EXPECT_LT(cv::norm(inverted, expected, cv::NORM_INF), 0.5);

    // One dimension of 0 is enough for a refusal.
    EXPECT_EQ(failureOf([&] { effect.setInputSize({0, 4}); }), "Attempt to set up not positive input image size");
    effect.setInputSize({32, 4});
    EXPECT_EQ(effect.getInputSize(), cv::Size(32, 4));
    effect.clear();
    EXPECT_EQ(failureOf([&] { effect.process(sized, {}); }), "Effect was not set");
}

class ZaredadezEffectTest : public ::testing::Test {
protected:
    std::shared_ptr<ZaredadezEffect> makeEffect(cv::Size inputSize) {
        // The effect has to be owned by a shared_ptr: processAsync on an object without such an
        // owner throws std::bad_weak_ptr, as checked further down.
        auto effect = std::make_shared<ZaredadezEffect>(HIGH_END);
        effect->setCacheDirectory(cache_.path());
        // config_ names no textureSize, so the size comes from here and has to be set before
        // registering, which is refused for a size that is not positive.
        effect->setInputSize(inputSize);
        return effect;
    }
    // The callback's outcomes of one processAsync.
    static std::vector<bool> process(ZaredadezEffect& effect) {
        std::vector<bool> outcomes;
        effect.processAsync([&](bool success) { outcomes.push_back(success); });
        return outcomes;
    }
    const std::string config_ = R"({"inputLayer": "image", "outputLayer": "out"})";
    QuorTesting::TempFolder cache_;
};

TEST_F(ZaredadezEffectTest, ActiveModelStylisesTheResizedInput) {
    struct Case {
        cv::Size requested;
        cv::Size stored;
    };
    // Sizes are rounded up to a multiple of 4 in both dimensions: 641 becomes 644, 360 stays, 5
    // becomes 8 and 1 becomes 4.
    const Case cases[] = {{{1, 1}, {4, 4}}, {{641, 360}, {644, 360}}, {{5, 8}, {8, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        auto effect = makeEffect(c.requested);
        ASSERT_TRUE(effect->registerEffect("inv", modelFolder(config_, INVERSION)));
        EXPECT_EQ(process(*effect), std::vector<bool>{false});  // no active model
        ASSERT_TRUE(effect->activateEffect("inv"));
        EXPECT_EQ(process(*effect), std::vector<bool>{false});  // no input picture
        EXPECT_TRUE(effect->getResult().empty());

        const cv::Mat picture = randomPicture(90, 160);
        effect->setInputImage(picture);
        EXPECT_EQ(process(*effect), std::vector<bool>{true});
        cv::Mat resized;
        // The reference is scaled straight to the stored size with linear interpolation, then
        // inverted. The tolerance of 1 leaves room for rounding.
        cv::resize(picture, resized, c.stored, 0, 0, cv::INTER_LINEAR);
        cv::Mat result = effect->getResult();
        ASSERT_EQ(result.size(), c.stored);
        ASSERT_EQ(result.type(), CV_8UC3);
        EXPECT_LE(cv::norm(result, cv::Scalar::all(255) - resized, cv::NORM_INF), 1.0);

        result.setTo(cv::Scalar::all(0));  // an independent copy
        EXPECT_GT(cv::norm(effect->getResult(), cv::NORM_INF), 0.0);
    }
}

TEST_F(ZaredadezEffectTest, NamesRegisterActivateAndUnregister) {
    // A width of 0 makes registration return false, where the base class throws for such a size.
    // The name is not kept, so activation is refused too.
    auto unsized = makeEffect({0, 720});
    EXPECT_FALSE(unsized->registerEffect("inv", modelFolder(config_, INVERSION)));
    unsized->setInputImage(randomPicture(8, 8));
    EXPECT_FALSE(unsized->activateEffect("inv"));

    auto effect = makeEffect({8, 8});
    EXPECT_FALSE(effect->unregisterEffect("inv"));
    ASSERT_TRUE(effect->registerEffect("inv", modelFolder(config_, INVERSION)));
    ASSERT_TRUE(effect->activateEffect("inv"));
    effect->setInputImage(randomPicture(8, 8));
    // The active model outlives its name until clear.
    EXPECT_TRUE(effect->unregisterEffect("inv"));
    EXPECT_FALSE(effect->activateEffect("inv"));
    EXPECT_EQ(process(*effect), std::vector<bool>{true});
    // An empty callback is called like any other: the run is stored, then the call throws.
    EXPECT_THROW(effect->processAsync({}), std::bad_function_call);
    EXPECT_FALSE(effect->getResult().empty());
    effect->clear();
    EXPECT_EQ(process(*effect), std::vector<bool>{false});

    // A failed load rethrows on every activation until a good one replaces it.
    auto broken = std::make_shared<OE::Testing::MemoryFileFactory>();
    broken->Add("config.json", config_);
    broken->Add("model.pb", "not a network");
    // Registration returns true even for an unreadable network; the failure comes out at
    // activation.
    ASSERT_TRUE(effect->registerEffect("inv", broken));
    EXPECT_ANY_THROW(effect->activateEffect("inv"));
    EXPECT_ANY_THROW(effect->activateEffect("inv"));
    ASSERT_TRUE(effect->registerEffect("inv", modelFolder(config_, INVERSION)));
    EXPECT_TRUE(effect->activateEffect("inv"));

    // The temporary has no shared_ptr owner. That is noticed before the empty callback is called,
    // hence this exception and not std::bad_function_call.
    EXPECT_THROW(ZaredadezEffect(HIGH_END).processAsync({}), std::bad_weak_ptr);
}

TEST_F(ZaredadezEffectTest, OutputsOfOneOrFourChannelsBecomeThree) {
    const cv::Mat picture = randomPicture(8, 8);
    for (const int channels : {1, 4}) {
        SCOPED_TRACE(channels);
        auto effect = makeEffect({8, 8});
        ASSERT_TRUE(effect->registerEffect("e", modelFolder(config_, {.outputChannels = channels})));
        ASSERT_TRUE(effect->activateEffect("e"));
        effect->setInputImage(picture);
        ASSERT_EQ(process(*effect), std::vector<bool>{true});
        const cv::Mat result = effect->getResult();
        ASSERT_EQ(result.type(), CV_8UC3);
        std::vector<cv::Mat> planes;
        cv::split(result, planes);
        std::vector<cv::Mat> source;
        cv::split(picture, source);
        // 8 is a multiple of 4, so the picture is not resized and an exact match can be asked for.
        // With one channel the third plane repeats the first, with four it is the source's own
        // third.
        EXPECT_EQ(cv::norm(planes[0], source[0], cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(planes[2], channels == 1 ? source[0] : source[2], cv::NORM_INF), 0.0);
    }
}

// Dropping a load still running waits for it with the effects' lock held: a second
// registration under the name returns after the first load, and the other threads' calls
// that need that lock wait as long.
TEST_F(ZaredadezEffectTest, ALoadIsWaitedForWithTheEffectsLockHeld) {
    auto effect = makeEffect({8, 8});
    auto held = std::make_shared<HeldFolder>(modelFolder(config_, INVERSION));
    ASSERT_TRUE(effect->registerEffect("e", held));
    held->started.get_future().wait();
    // This load finishes and can be activated while the first is held, so loads under different
    // names do not queue behind one another.
    ASSERT_TRUE(effect->registerEffect("other", modelFolder(config_, INVERSION)));
    ASSERT_TRUE(effect->activateEffect("other"));
    effect->setInputImage(randomPicture(8, 8));

    // The second load starts under the lock, so once it has started the lock is held.
    auto second = std::make_shared<HeldFolder>(modelFolder(config_));  // identity
    // Released in advance, so the old load is the one thing that can keep the second registration
    // from returning.
    second->release.set_value();
    std::atomic<bool> released{false};
    std::atomic<bool> replaced{false};
    std::thread registering([&] {
        EXPECT_TRUE(effect->registerEffect("e", second));
        replaced = true;
    });
    second->started.get_future().wait();
    // A plain bool is enough: it is read after the join, which orders the read behind the write.
    bool processedAfterRelease = false;
    std::thread processing(
        [&] { effect->processAsync([&](bool success) { processedAfterRelease = success && released; }); });
    // Room for a processAsync that does not wait to finish early; one that waits passes anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced);
    // Set before the load is let go. In the other order, a processing that had waited properly
    // could still read false.
    released = true;
    held->release.set_value();
    registering.join();
    processing.join();
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(processedAfterRelease);

    ASSERT_TRUE(effect->activateEffect("e"));
    const cv::Mat picture = randomPicture(8, 8);
    effect->setInputImage(picture);
    ASSERT_EQ(process(*effect), std::vector<bool>{true});
    EXPECT_EQ(cv::norm(effect->getResult(), picture, cv::NORM_INF), 0.0);  // the identity of the second load
}

}  // namespace
