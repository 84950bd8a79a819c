/*
 * Sends frames through small real networks and checks the whole path from picture and landmarks to
 * the reported expressions, including the errors a frame can raise. The networks are built without
 * gains, so their outputs equal the biases whatever the picture shows, and a test chooses the
 * outputs directly. A system has to be ready before its first frame, because earlier input is
 * ignored; the shared builder therefore waits for that state.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "src/OE/FacialExpression/tests/ExpressionSystemFixture.h"

namespace OE::FacialExpression {
namespace {

using namespace Testing;

// The empty cache directory keeps Core ML conversion off. The configuration must set up
// successfully: a synchronous failure throws from initIfNecessary, while an asynchronous one would
// leave the wait spinning.
std::unique_ptr<System> readySystem(const nlohmann::json& config, const std::string& model, bool async = false) {
    auto system = std::make_unique<System>(async, "");
    system->initIfNecessary(expressionFolder(config, model));
    waitUntilReady(*system);
    return system;
}

// Takes the frame by value, so a caller can send the same one again although process moves its
// argument. In asynchronous mode "no error" only means that this call collected none; the failure
// may surface in a later call.
std::string frameError(System& system, InputData input) {
    try {
        system.process(std::move(input));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(FacialExpressionClassification, OutputsDecodeWithTheLabelsThresholds) {
    struct Case {
        const char* name;
        std::vector<float> outputs;
        nlohmann::json labels;
        FacialExpressionType expected;
    };
    // Given out of order: sorted by index they are happiness, neutral, surprise.
    const nlohmann::json shuffled = {{{"index", 2}, {"facialExpressionType", "surprise"}, {"threshold", 0.5}},
                                     {{"index", 0}, {"facialExpressionType", "happiness"}, {"threshold", 0.5}},
                                     {{"index", 1}, {"facialExpressionType", "neutral"}, {"threshold", 0.5}}};
    // The winner is the place of the largest output among the sorted labels. With the shuffled
    // labels, 0.3 at place 0 picks happiness, but 0.3 is below 0.5, so neutral is reported
    // although it sits at place 1. The threshold is inclusive: 0.5 has an exact float value, so an
    // output of 0.5 passes a threshold of 0.5.
    const Case cases[] = {
        {"second wins", {0.2f, 0.7f, 0.1f}, threeLabels(0.5f), FacialExpressionType::Happiness},
        {"first of equal maxima, below its threshold",
         {0.4f, 0.4f, 0.2f},
         threeLabels(0.5f),
         FacialExpressionType::Neutral},
        {"at the threshold", {0.1f, 0.2f, 0.5f}, threeLabels(0.5f), FacialExpressionType::Surprise},
        {"by place, not by index", {0.9f, 0.05f, 0.05f}, shuffled, FacialExpressionType::Happiness},
        {"last place", {0.0f, 0.25f, 0.75f}, shuffled, FacialExpressionType::Surprise},
        {"below threshold gives neutral, whatever the winner",
         {0.3f, 0.0f, 0.0f},
         shuffled,
         FacialExpressionType::Neutral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = expressionConfig();
        config["labels"] = c.labels;
        const auto system = readySystem(config, expressionModel(c.outputs));
        system->process(frameOf(rgbPicture(), {faceAt({160, 120})}));
        EXPECT_EQ(system->getFacialExpressionDescriptors(), std::vector{c.expected});
    }
}

TEST(FacialExpressionClassification, FacesOutsideThePictureAreNotClassified) {
    // The four-output network fails every face it sees, so a None proves no run.
    nlohmann::json config = expressionConfig();
    // The limit of 0.6 rejects a face centred on the right edge at x = 320, of which about half is
    // inside.
    config["minFaceInImageRatio"] = 0.6;
    const auto guarded = readySystem(config, expressionModel({0, 0, 0, 0}));
    const std::vector<cv::Point> halfOutside = faceAt({320, 120});
    const std::vector<cv::Point> wellOutside = faceAt({900, 900});
    guarded->process(frameOf(rgbPicture(), {{}, halfOutside, wellOutside}));
    // Value-initialised entries are 0, which is None, so this expects one None for each of the
    // three faces.
    EXPECT_EQ(guarded->getFacialExpressionDescriptors(), std::vector<FacialExpressionType>(3));
    // This face spans roughly columns 150 to 250 of 320, so it passes the check and the network's
    // error proves that it ran.
    EXPECT_EQ(frameError(*guarded, frameOf(rgbPicture(), {faceAt({200, 120})})),
              "Got 4 outputs, while there are 3 labels")
        << "mostly inside: classified";

    // With no minimum every face with points reaches the network, even one
    // wholly outside the picture.
    const auto open = readySystem(expressionConfig(), expressionModel({0.0f, 0.0f, 1.0f}));
    // The ratio now keeps its default of 0. The empty point list still gives None, as there is
    // nothing to align.
    open->process(frameOf(rgbPicture(), {{}, halfOutside, wellOutside}));
    EXPECT_EQ(
        open->getFacialExpressionDescriptors(),
        (std::vector{FacialExpressionType::None, FacialExpressionType::Surprise, FacialExpressionType::Surprise}));

    const System::Impl& impl = implOf(*guarded);
    const cv::Rect picture(0, 0, 320, 240);
    // An empty box has no area to take a share of, so it counts as outside.
    EXPECT_TRUE(impl.isFaceOutsideOfImage(picture, {}));
    EXPECT_FALSE(impl.isFaceOutsideOfImage(picture, {319, 239, 1, 1})) << "one pixel inside";
    // Columns 300 to 319 are inside, 20 of 40, a ratio of 0.5.
    EXPECT_TRUE(impl.isFaceOutsideOfImage(picture, {300, 0, 40, 10})) << "half inside, below 0.6";
    // Columns 296 to 319 are inside, 24 of 40. The limit is stored as a float, slightly above 0.6,
    // so a ratio computed in double would fall below it and flip this case.
    EXPECT_FALSE(impl.isFaceOutsideOfImage(picture, {296, 0, 40, 10})) << "exactly 0.6 inside";
}

TEST(FacialExpressionClassification, ResultListFollowsTheFrameFaces) {
    const auto system = readySystem(expressionConfig(), expressionModel({0.0f, 1.0f, 0.0f}));
    const std::vector<cv::Point> face = faceAt({160, 120});
    system->process(frameOf(rgbPicture(), std::vector(5, face)));
    EXPECT_EQ(system->getFacialExpressionDescriptors(), std::vector(5, FacialExpressionType::Happiness));
    // The list shrinks from five entries to three, and the face without points keeps its place, so
    // entry i still belongs to face i.
    system->process(frameOf(rgbPicture(), {face, {}, face}));
    EXPECT_EQ(
        system->getFacialExpressionDescriptors(),
        (std::vector{FacialExpressionType::Happiness, FacialExpressionType::None, FacialExpressionType::Happiness}));
    system->restart();
    EXPECT_TRUE(system->getFacialExpressionDescriptors().empty());
    // The list is already empty after the restart, so this shows that a frame without faces runs
    // without an error and adds no entries.
    system->process(frameOf(rgbPicture(), {}));
    EXPECT_TRUE(system->getFacialExpressionDescriptors().empty()) << "no faces: an empty list";
}

TEST(FacialExpressionClassification, FrameErrorsReachTheCallerAndKeepTheSystemReady) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "worker" : "inline");
        const auto system = readySystem(expressionConfig(), expressionModel({0, 0, 0, 0}), async);
        // The first face fails: the entries written before stay, nothing is resized.
        implOf(*system).facialExpressions = std::vector(4, FacialExpressionType::Surprise);
        const InputData frame = frameOf(rgbPicture(), {{}, faceAt({160, 120}), faceAt({160, 120})});
        std::string error = frameError(*system, frame);
        // Inline, the first call throws and the loop is skipped. On the worker, calls return
        // before the frame has finished, so the frame is sent again until one call collects the
        // error; those sent while a frame runs are dropped.
        while (error == "no error") {
            std::this_thread::yield();
            error = frameError(*system, frame);
        }
        EXPECT_EQ(error, "Got 4 outputs, while there are 3 labels");
        // Entry 0 became None for the face without points. Entry 1 kept its old value because its
        // face threw before a result was written, and the old length of 4 outlives a frame of
        // three faces.
        EXPECT_EQ(system->getFacialExpressionDescriptors(),
                  (std::vector{FacialExpressionType::None, FacialExpressionType::Surprise,
                               FacialExpressionType::Surprise, FacialExpressionType::Surprise}));
        // Unlike a failed set-up, a failed frame leaves the state alone, so later frames are still
        // accepted.
        EXPECT_EQ(implOf(*system).state.load(), SystemState::READY);
    }
}

TEST(FacialExpressionClassification, AnEmptyOutputIsRefusedEvenWithoutLabels) {
    // No value to pick and no label to read: the counts agree, yet nothing can be classified.
    protobuf_dnn::NetParameter net;
    // Parsed back from its serialised form so that one more layer can be appended to the
    // one-output network.
    net.ParseFromString(expressionModel({0.0f}));
    auto* empty = dnn::testing::addLayer(net, "empty", "slicerange", {"logits"}, {"values"});
    // The slice keeps one element on each of the first three axes and none on the last: 1 * 1 * 1
    // * 0 = 0 values.
    for (const int end : {1, 1, 1, 0}) {
        empty->add_slice_begin(0);
        empty->add_slice_end(end);
        empty->add_slice_stride(1);
    }
    nlohmann::json config = expressionConfig();
    config["zavaVidOptions"]["outputs"] = {"values"};
    // Without labels the counts match, 0 and 0, so a comparison of counts alone would go on to
    // look for the largest of no values.
    config.erase("labels");
    const auto system = readySystem(config, net.SerializeAsString());
    EXPECT_EQ(frameError(*system, frameOf(rgbPicture(), {faceAt({160, 120})})),
              "Got 0 outputs, while there are 0 labels");
}

TEST(FacialExpressionClassification, InputMatchesTheNetworkChannels) {
    struct Case {
        const char* name;
        int pictureChannels;
        bool grayscale;
        int networkChannels;
        cv::Scalar expected;  // centre of the crop
    };
    // Picture RGB(200, 120, 40): gray 0.299 * 200 + 0.587 * 120 + 0.114 * 40 = 134.
    const Case cases[] = {
        {"same channels", 3, false, 3, {200, 120, 40}},
        {"rgb to gray", 3, false, 1, {134}},
        {"rgb to rgba", 3, false, 4, {200, 120, 40, 255}},
        {"rgba to rgb", 4, false, 3, {200, 120, 40}},
        {"rgba to gray", 4, false, 1, {134}},
        {"gray to rgb", 1, false, 3, {200, 200, 200}},
        {"gray to rgba", 1, false, 4, {200, 200, 200, 255}},
        {"gray first, then back to rgb", 3, true, 3, {134, 134, 134}},
        {"gray first, already gray", 4, true, 1, {134}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = expressionConfig(c.networkChannels);
        config["isInputGrayscale"] = c.grayscale;
        // A square of 40 less the margins of 4 on both sides gives 40 - 4 - 4 = 32, the side the
        // network takes.
        config["imageAlignerParameters"]["targetSize"] = 40;
        config["inputCropPadding"] = {{"top", 4}, {"bottom", 4}, {"left", 4}, {"right", 4}};
        const auto system = readySystem(config, expressionModel({0, 1, 0}, {}, c.networkChannels));
        // The picture uses as many of the four values as it has channels: one channel holds just
        // 200, and the 255 matters only as alpha.
        const cv::Mat picture = rgbPicture(cv::Scalar(200, 120, 40, 255), c.pictureChannels);
        const cv::Mat crop = implOf(*system).prepareInput(picture, faceAt({160, 120}));
        ASSERT_EQ(crop.type(), CV_32FC(c.networkChannels));
        ASSERT_EQ(crop.size(), cv::Size(CROP_SIDE, CROP_SIDE));
        // Averages 8 by 8 pixels in the middle of the 32-pixel crop (12 + 8 + 12), away from its
        // borders.
        const cv::Scalar centre = cv::mean(crop(cv::Rect(12, 12, 8, 8)));
        // The gray terms 59.8 + 70.44 + 4.56 add up to 134.8, so the tolerance of 1 accepts 134 as
        // well as 135. Only the network's channels are compared.
        for (int k = 0; k < c.networkChannels; ++k)
            EXPECT_NEAR(centre[k], c.expected[k], 1.0) << k;
        // The same picture also goes through the full path, which shows that the network accepts a
        // crop of this channel count.
        system->process(frameOf(picture, {faceAt({160, 120})}));
        EXPECT_EQ(system->getFacialExpressionDescriptors(), std::vector{FacialExpressionType::Happiness});
    }

    const auto system = readySystem(expressionConfig(), expressionModel({0, 1, 0}));
    EXPECT_EQ(frameError(*system, frameOf(rgbPicture(cv::Scalar::all(9), 2), {faceAt({160, 120})})),
              "Unexpected coversion from 2 channels");
    // A configured count without a conversion (0 when the key is missing) sets up and fails each frame.
    for (const int channels : {2, 0}) {
        nlohmann::json config = expressionConfig();
        if (channels == 0)
            config.erase("inputChannelCount");
        else
            config["inputChannelCount"] = channels;
        // The network itself still takes three channels. Set-up does not compare the counts, so
        // the error comes from preparing the face, before the network runs.
        const auto odd = readySystem(config, expressionModel({0, 1, 0}));
        EXPECT_EQ(frameError(*odd, frameOf(rgbPicture(), {faceAt({160, 120})})),
                  "Unexpected coversion to " + std::to_string(channels) + " channels");
        EXPECT_EQ(frameError(*odd, frameOf(rgbPicture(), {faceAt({160, 120})})),
                  "Unexpected coversion to " + std::to_string(channels) + " channels");  // still ready
    }
}

TEST(FacialExpressionClassification, CropMustLieInsideTheAlignedFace) {
    nlohmann::json config = expressionConfig();
    // The margins take 20 + 20 = 40 of a square only 32 wide, which leaves a width of -8. Set-up
    // accepts this, and the error appears with the first face.
    config["inputCropPadding"] = {{"left", 20}, {"right", 20}};
    const auto system = readySystem(config, expressionModel({0, 1, 0}));
    EXPECT_EQ(frameError(*system, frameOf(rgbPicture(), {faceAt({160, 120})})),
              "[VaroRA::FacialExpression] the input crop lies outside the aligned face");
}

}  // namespace
}  // namespace OE::FacialExpression
