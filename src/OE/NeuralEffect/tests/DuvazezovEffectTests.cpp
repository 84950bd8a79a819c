/*
 * Runs DuvazezovEffect end to end on painted faces. A test registers an effect folder built in
 * memory, hands over a picture with its landmarks, marks faces with an effect name and processes,
 * then compares the result with pictures computed here. That order matters: a mark needs a
 * registered name, and a new picture drops the marks. Expected pastes come from a separate aligner
 * and plain pixel arithmetic, so the network, the marking and the pasting are checked together.
 * The threading tests hold a model load on the worker through HeldFolder, which fixes what is
 * queued behind it before the load is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/NeuralEffect/DuvazezovEffect.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "src/OE/NeuralEffect/testing/FaceSegmentationFixture.h"
#include "src/OE/NeuralEffect/testing/HeldModelFolder.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::NeuralEffect::AlignerParameters;
using OE::NeuralEffect::DuvazezovEffect;
using OE::NeuralEffect::ProcessingMode;
using OE::NeuralEffect::SegmentationParameters;
using OE::NeuralEffect::VLDuvaZezovAlignImage;
using OE::NeuralEffect::Testing::EffectNet;
using OE::NeuralEffect::Testing::HeldFolder;
using OE::NeuralEffect::Testing::paintedFace;

constexpr auto HIGH_END = OE::TargetDeviceClass{3};
// The config.json text in effectFolder spells out the same 64 for textureSize and targetSize, so a
// change here has to be made there too.
constexpr int SQUARE = 64;
// Maps a channel value x to 255 - x, for example 200 to 55, which is what inverted() computes
// without a network.
const EffectNet INVERSION{.weight = -1.0f, .bias = 255.0f, .width = SQUARE, .height = SQUARE};
// Adds 40 to a channel value, for example 100 to 140. The tests with segmented stitching that look
// for a visible paste use this one.
const EffectNet OFFSET{.weight = 1.0f, .bias = 40.0f, .width = SQUARE, .height = SQUARE};

// An effect folder: the network, its configuration with the aligner's
// settings, and for segmented stitching the five-class segmentation model.
std::shared_ptr<OE::Testing::MemoryFileFactory> effectFolder(const std::string& stitching, const EffectNet& net,
                                                             const std::string& extra = "") {
    auto folder = std::make_shared<OE::Testing::MemoryFileFactory>();
    // The text is glued together, so extra has to start with a comma: it lands right after the
    // last member. It may also repeat a key. The tests for a blank or outside segmentationConfig
    // rely on the later of the two values being the one that is read.
    folder->Add("config.json", R"({"inputLayer": "image", "outputLayer": "out", "textureSize": [64, 64],
        "targetSize": 64, "stitchingType": ")" +
                                   stitching + R"(", "segmentationConfig": "seg.json")" + extra + "}");
    folder->Add("model.pb", OE::NeuralEffect::Testing::effectTestModel(net));
    // The segmentation files are present for every stitching type. A test that wants a broken file
    // calls Add again with the same name before it registers the folder.
    folder->Add("seg.json", R"({"resolution": 64, "modelName": "seg.pb", "labels": )" +
                                OE::NeuralEffect::Testing::faceSegmentationLabels() + "}");
    folder->Add("seg.pb", OE::NeuralEffect::Testing::faceSegmentationModel());
    return folder;
}

// What one face pasted by a lone aligner of the same settings looks like.
cv::Mat expectedPaste(const cv::Mat& picture, const std::vector<cv::Point>& landmarks, const std::string& stitching,
                      const std::function<cv::Mat(const cv::Mat&)>& stylise) {
    const nlohmann::json config = {{"targetSize", SQUARE}, {"stitchingType", stitching}};
    auto settings = std::make_shared<AlignerParameters>(OE::JsonFileReader(config));
    // There are no segmentation scores in this helper, so callers pass just "none", "crop",
    // "convex_hull" and "match_stats".
    VLDuvaZezovAlignImage aligner(settings, nullptr);
    cv::Mat aligned;
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns a cv::Mat.
    EXPECT_TRUE(aligner.forwardAlign(picture, landmarks, aligned));
    const cv::Mat stylized = stylise(aligned);
    // With "crop" the stylised square itself is the result. Nothing is pasted back, so the size is
    // that of the square and not of the picture.
    if (stitching == "crop")
        return stylized;
    // Copying a cv::Mat shares its pixels. The clone keeps the paste out of the caller's picture,
    // which the tests still compare against. The paste uses the aligner that cut the crop, because
    // backwardAlign is given no landmarks of its own.
    cv::Mat out = picture.clone();
    EXPECT_TRUE(stitching == "convex_hull" ? aligner.backwardAlign(out, stylized, false, true)
                                           : aligner.backwardAlign(out, stylized, false));
    return out;
}

// Scalar::all is needed because a bare 255 would become a scalar with just its first channel set.
cv::Mat inverted(const cv::Mat& picture) { return cv::Scalar::all(255) - picture; }

// Counts the pixels that differ visibly between two three-channel pictures. A mismatch in size or
// type gives -1, which fails both kinds of check used here: it is not equal to 0 and not greater
// than a bound such as 500.
int differingPixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type())
        return -1;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // The channels are weighed into one gray value before the threshold. A difference of 1 in all
    // three channels gives gray 1 and is not counted, a difference of 2 in all three gives 2 and
    // is.
    cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
    return cv::countNonZero(diff > 1);  // the network rounds to 8 bits
}

// GoogleTest builds a new fixture for each test, so tests share neither the cache folder nor the
// painted face. Effects made within one test do share the cache folder.
class DuvazezovEffectTest : public ::testing::Test {
protected:
    std::unique_ptr<DuvazezovEffect> makeEffect(ProcessingMode mode) {
        auto effect = std::make_unique<DuvazezovEffect>(HIGH_END);
        effect->setProcessingMode(mode);
        effect->setCacheDirectory(cache_.path());
        return effect;
    }
    // Sync: the callback has run when this returns.
    static bool processNow(DuvazezovEffect& effect) {
        // The promise is a local captured by reference. Waiting on its future keeps it alive until
        // the callback has run on the worker in Async mode. If processAsync throws in Sync mode,
        // the exception leaves from here before the wait, so a missing callback does not hang the
        // test.
        std::promise<bool> done;
        effect.processAsync([&](bool success) { done.set_value(success); });
        return done.get_future().get();
    }

    QuorTesting::TempFolder cache_;
    OE::NeuralEffect::Testing::PaintedFace face_ = paintedFace();
};

TEST_F(DuvazezovEffectTest, EachStitchingTypePastesTheStylisedFaceLikeALoneAligner) {
    for (const std::string stitching : {"none", "crop", "convex_hull", "match_stats"}) {
        SCOPED_TRACE(stitching);
        auto effect = makeEffect(ProcessingMode::Sync);
        ASSERT_TRUE(effect->registerEffect("inv", effectFolder(stitching, INVERSION)));
        effect->setData(face_.picture, {face_.landmarks});
        ASSERT_TRUE(effect->applyEffectAsync(0, "inv"));
        EXPECT_TRUE(processNow(*effect));
        // The same stylisation done by arithmetic: the aligned crop goes through inverted() where
        // the effect sends it through the network.
        const cv::Mat expected = expectedPaste(face_.picture, face_.landmarks, stitching, inverted);
        EXPECT_EQ(differingPixels(effect->getResult(), expected), 0);
        // Equality with the expected picture would also hold if neither side had pasted anything,
        // hence the lower bound. "crop" is left out because its result has another size, for which
        // differingPixels returns -1.
        if (stitching != "crop") {
            EXPECT_GT(differingPixels(effect->getResult(), face_.picture), 500);  // the face did change
        }
    }
}

TEST_F(DuvazezovEffectTest, RegistrationMarksAndFramesDecideWhatIsPasted) {
    auto effect = makeEffect(ProcessingMode::Sync);
    EXPECT_TRUE(effect->getResult().empty());
    // The return value tells whether the name is registered, not whether the face exists: "inv" is
    // refused here, while face 3 of a one-face picture is accepted further down.
    EXPECT_FALSE(effect->applyEffectAsync(0, "inv"));
    EXPECT_FALSE(effect->unregisterEffect("inv"));
    ASSERT_TRUE(effect->registerEffect("inv", effectFolder("none", INVERSION)));
    ASSERT_TRUE(effect->registerEffect("offset", effectFolder("none", OFFSET)));

    // A face of 100 landmarks keeps its first 68: the same paste as with 68.
    std::vector<cv::Point> long_ = face_.landmarks;
    // Adds 32 points at (0, 0). They lie far from the face, so the paste would move if they took
    // part in the alignment.
    long_.resize(100, cv::Point(0, 0));
    effect->setData(face_.picture, {long_});
    ASSERT_TRUE(effect->applyEffectAsync(0, "inv"));
    ASSERT_TRUE(effect->applyEffectAsync(0, "offset"));
    ASSERT_TRUE(effect->applyEffectAsync(0, "inv"));  // the mark moves back to the first crop
    ASSERT_TRUE(effect->applyEffectAsync(3, "inv"));  // no such face: skipped
    EXPECT_TRUE(processNow(*effect));
    const cv::Mat expected = expectedPaste(face_.picture, face_.landmarks, "none", inverted);
    EXPECT_EQ(differingPixels(effect->getResult(), expected), 0);

    // Taking the mark off is enough to get the plain picture back at the next processing; the
    // picture need not be set again.
    effect->removeEffect(0);
    effect->removeEffect(7);  // nothing applied there
    EXPECT_TRUE(processNow(*effect));
    EXPECT_EQ(differingPixels(effect->getResult(), face_.picture), 0);

    ASSERT_TRUE(effect->applyEffectAsync(0, "offset"));
    effect->setData(face_.picture, {face_.landmarks});  // a new frame forgets the marks
    EXPECT_TRUE(processNow(*effect));
    EXPECT_EQ(differingPixels(effect->getResult(), face_.picture), 0);

    ASSERT_TRUE(effect->applyEffectAsync(0, "offset"));
    // Unregistering also affects a face already marked with the name: the processing below still
    // succeeds but pastes nothing.
    EXPECT_TRUE(effect->unregisterEffect("offset"));
    EXPECT_FALSE(effect->applyEffectAsync(0, "offset"));
    EXPECT_TRUE(processNow(*effect));
    EXPECT_EQ(differingPixels(effect->getResult(), face_.picture), 0);

    // Clearing drops the stored result and the registrations together, so "inv", registered since
    // the start of the test, is refused afterwards.
    effect->clear();
    EXPECT_TRUE(effect->getResult().empty());
    EXPECT_FALSE(effect->applyEffectAsync(0, "inv"));
}

TEST_F(DuvazezovEffectTest, ResultSharesPixelsAndTheNextProcessingStoresANewPicture) {
    auto effect = makeEffect(ProcessingMode::Sync);
    ASSERT_TRUE(effect->registerEffect("inv", effectFolder("none", INVERSION)));
    effect->setData(face_.picture, {face_.landmarks});
    EXPECT_TRUE(processNow(*effect));
    const cv::Mat first = effect->getResult();
    // Equal data pointers mean getResult hands out the stored pixels without a copy, so writing
    // into a returned Mat would change the stored result as well.
    EXPECT_EQ(first.data, effect->getResult().data);
    EXPECT_NE(first.data, face_.picture.data);  // a copy of the camera picture
    ASSERT_TRUE(effect->applyEffectAsync(0, "inv"));
    // This processing pastes an inverted face. Had it drawn into the buffer of the previous
    // result, the face would show up in first, which still refers to that buffer.
    EXPECT_TRUE(processNow(*effect));
    EXPECT_EQ(differingPixels(first, face_.picture), 0);  // the earlier result is untouched
}

TEST_F(DuvazezovEffectTest, AnEmptyCallbackThrowsOnTheCallerAfterTheResultIsStored) {
    auto effect = makeEffect(ProcessingMode::Sync);
    ASSERT_TRUE(effect->registerEffect("inv", effectFolder("none", INVERSION)));
    effect->setData(face_.picture, {face_.landmarks});
    ASSERT_TRUE(effect->applyEffectAsync(0, "inv"));
    // The braces make an empty std::function, and calling one throws std::bad_function_call. In
    // Sync mode the call happens on this thread, so the exception arrives here.
    EXPECT_THROW(effect->processAsync({}), std::bad_function_call);
    const cv::Mat expected = expectedPaste(face_.picture, face_.landmarks, "none", inverted);
    EXPECT_EQ(differingPixels(effect->getResult(), expected), 0);
}

TEST_F(DuvazezovEffectTest, SyncRunsOnTheCallerAndAsyncOnTheWorkerInOrder) {
    const cv::Mat expected = expectedPaste(face_.picture, face_.landmarks, "none", inverted);
    for (const ProcessingMode mode : {ProcessingMode::Sync, ProcessingMode::Async}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto effect = makeEffect(mode);
        ASSERT_TRUE(effect->registerEffect("inv", effectFolder("none", INVERSION)));
        effect->setData(face_.picture, {face_.landmarks});
        ASSERT_TRUE(effect->applyEffectAsync(0, "inv"));
        std::atomic<bool> called{false};
        std::promise<std::thread::id> ran;
        // The callback reads getResult itself, so in both modes the result has to be stored and
        // readable by the time it runs. The promise is set last: once the future below is ready,
        // the checks and the flag are done.
        effect->processAsync([&](bool success) {
            EXPECT_TRUE(success);
            EXPECT_EQ(differingPixels(effect->getResult(), expected), 0);
            called = true;
            ran.set_value(std::this_thread::get_id());
        });
        // Checked before the future is waited on, because that wait would hide a callback that
        // came late. In Async mode the flag may have either value at this point, so it is not
        // looked at.
        if (mode == ProcessingMode::Sync) {
            EXPECT_TRUE(called);
        }
        const std::thread::id thread = ran.get_future().get();
        // Compares two booleans: in Sync mode both must be true, in Async mode both must be false.
        EXPECT_EQ(thread == std::this_thread::get_id(), mode == ProcessingMode::Sync);
    }
}

TEST_F(DuvazezovEffectTest, FailuresThrowInSyncAndCallBackFalseInAsync) {
    // A "mask" effect whose segmentation model is broken stays registered
    // without a segmentor; its paste then has no scores.
    for (const ProcessingMode mode : {ProcessingMode::Sync, ProcessingMode::Async}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto effect = makeEffect(mode);
        auto folder = effectFolder("mask", INVERSION, R"(, "maskLabels": ["face"])");
        folder->Add("seg.pb", "not a model");
        EXPECT_ANY_THROW(effect->registerEffect("mask", folder));
        effect->setData(face_.picture, {face_.landmarks});
        ASSERT_TRUE(effect->applyEffectAsync(0, "mask"));
        // The same failure takes two routes. Sync throws to the caller and leaves the callback
        // uncalled, Async calls it with false. In both cases no result is stored.
        if (mode == ProcessingMode::Sync) {
            EXPECT_THROW(effect->processAsync([](bool) { ADD_FAILURE() << "no callback after a throw"; }),
                         std::runtime_error);
        } else {
            EXPECT_FALSE(processNow(*effect));
        }
        EXPECT_TRUE(effect->getResult().empty());
    }
    {
        // In Async mode a failed face task leaves its face unmarked, and
        // neither failure is reported anywhere else.
        OE::Testing::VisionLogCapture log;
        auto effect = makeEffect(ProcessingMode::Async);
        auto folder = effectFolder("mask", INVERSION, R"(, "maskLabels": ["face"])");
        folder->Add("seg.pb", "not a model");
        EXPECT_ANY_THROW(effect->registerEffect("mask", folder));
        auto broken = effectFolder("none", INVERSION);
        broken->Add("model.pb", "not a model");
        // Registration succeeds although model.pb is unreadable, since a failing network load does
        // not surface here. A broken segmentation model, as in the folder above, makes
        // registration throw instead.
        ASSERT_TRUE(effect->registerEffect("broken", broken));
        effect->setData(face_.picture, {face_.landmarks, face_.landmarks});
        ASSERT_TRUE(effect->applyEffectAsync(0, "broken"));
        EXPECT_TRUE(processNow(*effect));
        EXPECT_EQ(differingPixels(effect->getResult(), face_.picture), 0);
        // Face 0 keeps its failed effect and is passed over, while the mark on face 1 lacks scores
        // at paste time and makes the whole processing report false.
        ASSERT_TRUE(effect->applyEffectAsync(1, "mask"));
        EXPECT_FALSE(processNow(*effect));
        for (const std::string& text : log.texts())
            EXPECT_EQ(text.find("DuvazezovEffect"), std::string::npos) << text;
    }
    auto effect = makeEffect(ProcessingMode::Sync);
    EXPECT_THROW(
        effect->registerEffect("bad", effectFolder("segmentation", INVERSION, R"(, "segmentationConfig": "")")),
        std::runtime_error);  // segmented stitching without its configuration
    // Unlike the "mask" effect above, a folder refused for its configuration leaves no name
    // behind.
    EXPECT_FALSE(effect->applyEffectAsync(0, "bad"));
    // File names from the configuration stay inside the effect's folder.
    for (const char* name : {"../seg.json", "/etc/seg.json", "a/../../seg.json"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(
            effect->registerEffect(
                "escape", effectFolder("none", INVERSION, std::string(R"(, "segmentationConfig": ")") + name + "\"")),
            std::runtime_error);
    }
    auto folder = effectFolder("segmentation", INVERSION);
    // The model name inside the segmentation configuration is held to the same rule. A valid
    // seg.pb is in the folder, so the name alone is the reason for the refusal.
    folder->Add("seg.json", R"({"resolution": 64, "modelName": "../seg.pb", "labels": {"face": 0}})");
    EXPECT_THROW(effect->registerEffect("escape", folder), std::runtime_error);
}

// The load is held on the worker while the rest of the frame queues behind it.
TEST_F(DuvazezovEffectTest, UnregisterClearOrDestroyWithWorkQueuedNeverEndTheProgram) {
    for (const std::string action : {"unregister", "clear", "reregister", "destroy"}) {
        SCOPED_TRACE(action);
        auto effect = makeEffect(ProcessingMode::Async);
        auto held = std::make_shared<HeldFolder>(effectFolder("segmentation", INVERSION));
        ASSERT_TRUE(effect->registerEffect("e", held));
        // Once the load has started, the worker is busy until the release, and the face work and
        // processing below are sure to queue behind it.
        held->started.get_future().wait();
        effect->setData(face_.picture, {face_.landmarks});
        ASSERT_TRUE(effect->applyEffectAsync(0, "e"));
        std::promise<bool> done;
        std::atomic<int> calls{0};
        effect->processAsync([&](bool success) {
            ++calls;
            done.set_value(success);
        });
        // The release comes after the action and on this same thread. An action that waited for
        // the held load, destruction included, would therefore hang the test.
        if (action == "unregister")
            EXPECT_TRUE(effect->unregisterEffect("e"));
        else if (action == "clear")
            effect->clear();
        else if (action == "reregister")  // its load queues behind the face task that waits for it
            EXPECT_TRUE(effect->registerEffect("e", effectFolder("segmentation", OFFSET)));
        else
            effect.reset();
        held->release.set_value();
        if (action == "destroy") {
            // The test's own pointer accounts for one reference. When the count is down to 1 the
            // queued work no longer holds the folder, and the callback must not have run. The
            // effect is gone, so there is no result to look at.
            while (held.use_count() > 1)  // the queued work has let go of the folder
                std::this_thread::yield();
            EXPECT_EQ(calls, 0);
            continue;
        }
        // Processing still reports success in the three remaining cases; what differs is the
        // picture it leaves.
        EXPECT_TRUE(done.get_future().get());
        const cv::Mat result = effect->getResult();
        if (action == "reregister")
            EXPECT_GT(differingPixels(result, face_.picture), 200);  // pasted with the new model
        else if (action == "clear")
            EXPECT_TRUE(result.empty());  // no picture left to compose
        else
            EXPECT_EQ(differingPixels(result, face_.picture), 0);
    }
}

TEST_F(DuvazezovEffectTest, ProcessingWaitingForScoresQueuedBehindItRunsThemItself) {
    // The second application replaces the scores the first processing waits
    // for with a segmentation queued after that processing on the one worker.
    auto effect = makeEffect(ProcessingMode::Async);
    auto held = std::make_shared<HeldFolder>(effectFolder("segmentation", OFFSET));
    ASSERT_TRUE(effect->registerEffect("e", held));
    held->started.get_future().wait();
    effect->setData(face_.picture, {face_.landmarks});
    ASSERT_TRUE(effect->applyEffectAsync(0, "e"));
    std::promise<bool> first;
    effect->processAsync([&](bool success) { first.set_value(success); });
    // The queue now holds the held load, the first face work, the first processing and then the
    // new segmentation. With one worker, a processing that just waited for those scores would
    // block the thread meant to produce them, and the wait on first below would not end.
    ASSERT_TRUE(effect->applyEffectAsync(0, "e"));
    std::promise<bool> second;
    effect->processAsync([&](bool success) { second.set_value(success); });
    held->release.set_value();
    EXPECT_TRUE(first.get_future().get());
    EXPECT_TRUE(second.get_future().get());
    EXPECT_GT(differingPixels(effect->getResult(), face_.picture), 500);
}

// In Sync mode the caller waits for the worker to load the model and segment
// the picture. It is given the time to load it itself before the worker may go on.
TEST_F(DuvazezovEffectTest, SyncLeavesLoadingAndSegmentationToTheWorker) {
    auto effect = makeEffect(ProcessingMode::Sync);
    auto first = std::make_shared<HeldFolder>(effectFolder("none", INVERSION));
    ASSERT_TRUE(effect->registerEffect("first", first));
    // The started promise carries the id of the thread that runs the load, which gives the
    // worker's id to compare with later.
    const std::thread::id worker = first->started.get_future().get();
    auto second = std::make_shared<HeldFolder>(effectFolder("segmentation", OFFSET));
    // Released in advance, so this load runs straight through once begun. The folder serves here
    // just to record which thread began it.
    second->release.set_value();
    ASSERT_TRUE(effect->registerEffect("second", second));  // queued behind the held load
    const std::shared_future<std::thread::id> loaded = second->started.get_future().share();
    std::thread releaser([&] {
        // A caller that loaded the model itself would start within this time and be recorded as
        // the loading thread. In the expected case the wait runs out and the release lets the
        // worker go on. A slow machine does not make the test fail, as the time is a chance for
        // the wrong order and not a deadline for the right one.
        loaded.wait_for(std::chrono::milliseconds(200));
        first->release.set_value();
    });
    effect->setData(face_.picture, {face_.landmarks});
    // EXPECT is used while the releaser runs: an ASSERT would return from the test and destroy a
    // joinable std::thread, which ends the program.
    EXPECT_TRUE(effect->applyEffectAsync(0, "second"));
    EXPECT_TRUE(processNow(*effect));
    releaser.join();
    EXPECT_EQ(loaded.get(), worker);
    EXPECT_GT(differingPixels(effect->getResult(), face_.picture), 200);
}

// After a switch to Sync, a face task queued in Async mode sits on the worker
// ahead of a load and needs the lock the caller holds while it waits for that
// load: the caller loads it itself.
TEST_F(DuvazezovEffectTest, ACallerLoadsItselfWhereQueuedFaceWorkWaitsForItsLock) {
    auto effect = makeEffect(ProcessingMode::Async);
    auto first = std::make_shared<HeldFolder>(effectFolder("none", OFFSET));
    ASSERT_TRUE(effect->registerEffect("first", first));
    first->started.get_future().wait();
    // The same landmarks twice give two faces, so one can carry the work queued in Async mode and
    // the other the Sync application.
    effect->setData(face_.picture, {face_.landmarks, face_.landmarks});
    ASSERT_TRUE(effect->applyEffectAsync(0, "first"));
    auto second = std::make_shared<HeldFolder>(effectFolder("none", INVERSION));
    second->release.set_value();
    ASSERT_TRUE(effect->registerEffect("second", second));  // queued behind the face task
    const std::shared_future<std::thread::id> loaded = second->started.get_future().share();
    std::thread releaser([&] {
        // There is no time limit here. The first load is released after the second has begun, so
        // the test can finish only if a thread other than the held worker starts the second load.
        loaded.wait();
        first->release.set_value();
    });
    effect->setProcessingMode(ProcessingMode::Sync);
    EXPECT_TRUE(effect->applyEffectAsync(1, "second"));
    releaser.join();
    EXPECT_EQ(loaded.get(), std::this_thread::get_id());
    EXPECT_TRUE(processNow(*effect));
    EXPECT_GT(differingPixels(effect->getResult(), face_.picture), 200);
}

TEST_F(DuvazezovEffectTest, NetworkOutputsOfOneOrFourChannelsBecomeThree) {
    const EffectNet identity{.width = SQUARE, .height = SQUARE};
    struct Case {
        int channels;
        std::function<cv::Mat(const cv::Mat&)> expected;
    };
    // For a crop pixel of (10, 20, 30), four output channels give (10, 20, 30) with the fourth
    // dropped, and one output channel gives (10, 10, 10).
    const Case cases[] = {
        {4, [](const cv::Mat& crop) { return crop; }},
        {1,
         [](const cv::Mat& crop) {
             cv::Mat first;
             cv::extractChannel(crop, first, 0);
             cv::Mat three;
             cv::merge(std::vector<cv::Mat>{first, first, first}, three);
             return three;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        EffectNet net = identity;
        net.outputChannels = c.channels;
        auto effect = makeEffect(ProcessingMode::Sync);
        // "crop" makes the stylised square the result, so the channels are compared without any
        // blending into the picture.
        ASSERT_TRUE(effect->registerEffect("e", effectFolder("crop", net)));
        effect->setData(face_.picture, {face_.landmarks});
        ASSERT_TRUE(effect->applyEffectAsync(0, "e"));
        EXPECT_TRUE(processNow(*effect));
        EXPECT_EQ(
            differingPixels(effect->getResult(), expectedPaste(face_.picture, face_.landmarks, "crop", c.expected)), 0);
    }
}

TEST_F(DuvazezovEffectTest, TwoFacesAreBothPastedWithEverySegmentedStitching) {
    // Two painted faces side by side.
    const auto left = paintedFace({80.0f, 64.0f}, 56.0f, 8.0f, {320, 120});
    const auto right = paintedFace({240.0f, 64.0f}, 56.0f, -6.0f, {320, 120});
    cv::Mat picture = left.picture.clone();
    // Both faces were painted on a canvas of the full 320 by 120, so the right half, columns 160
    // to 319, is copied to the same place and both sets of landmarks stay valid.
    right.picture.colRange(160, 320).copyTo(picture.colRange(160, 320));
    // "segmentation" weighs the crop by its own classes: the brightened face
    // still reads as face, an inverted one would not.
    for (const std::string stitching : {"none", "mask", "segmentation"}) {
        for (const char* extra : {R"(, "laplacianBlend": true)", R"(, "hairStrategy": "gray_hair")"}) {
            SCOPED_TRACE(stitching + extra);
            auto effect = makeEffect(ProcessingMode::Async);
            ASSERT_TRUE(effect->registerEffect(
                "e", effectFolder(stitching, OFFSET, std::string(extra) + R"(, "maskLabels": ["face", "hair"])")));
            effect->setData(picture, {left.landmarks, right.landmarks});
            ASSERT_TRUE(effect->applyEffectAsync(0, "e"));
            ASSERT_TRUE(effect->applyEffectAsync(1, "e"));
            EXPECT_TRUE(processNow(*effect));
            const cv::Mat result = effect->getResult();
            // The subtraction below needs equal sizes, so a mismatch has to stop the test here.
            ASSERT_EQ(result.size(), picture.size());
            // Inside each face ellipse many pixels are brightened, by at least
            // half the offset (the pyramid blend softens the small square).
            cv::Mat stylised;
            // The subtraction saturates at 0, so darkened pixels drop out. A pixel counts when its
            // first two channels rise by 20 to 40 and the third does not rise: (35, 38, 0) counts,
            // (10, 12, 0) does not.
            cv::inRange(result - picture, cv::Scalar(20, 20, 0), cv::Scalar(40, 40, 0), stylised);
            for (const auto* face : {&left, &right}) {
                const cv::Mat inFace = face->labels == 3;
                cv::Mat both;
                cv::bitwise_and(stylised, inFace, both);
                // The product is taken before the division, which keeps the integer arithmetic
                // from giving 0: for 1000 face pixels the bound is 300.
                EXPECT_GT(cv::countNonZero(both), cv::countNonZero(inFace) * 3 / 10);
            }
        }
    }
}

}  // namespace
