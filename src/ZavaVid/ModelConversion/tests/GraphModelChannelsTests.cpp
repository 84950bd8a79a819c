/*
 * Checks the exchange of the first and third input channels inside a graph, by running the result
 * and by provoking refusals. A built model is read into a GraphDef, SwapInputColourOrder changes
 * that graph in place, and toEngine converts it to the serialised network that runEngine executes.
 * Comparing outputs instead of weights keeps the tests independent of how the swap is done.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "GraphModelBuilder.h"
#include "OnnxHarness.h"
#include "src/ZavaVid/ModelConversion/GraphModelChannels.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "tensorflow/graph.pb.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using namespace ZavaVidConversionTest;

namespace {

// With stride 1 and VALID padding, a 2x2 filter fits a 2x2 picture at exactly one position, so the
// convolution gives one value per output channel.
GraphModelBuilder::Json convAttributes() {
    return {{"strides", GraphModelBuilder::ints({1, 1, 1, 1})},
            {"padding", GraphModelBuilder::text("VALID")},
            {"data_format", GraphModelBuilder::text("NHWC")},
            {"T", {{"type", "DT_FLOAT"}}}};
}

// x (1x2x2xC) -> 2x2 convolution to two channels "c"; every filter tap differs,
// small integers so that any summation order gives the same result.
GraphModelBuilder picture(int channels) {
    GraphModelBuilder m;
    m.placeholder("x", {1, 2, 2, channels});
    std::vector<float> w;
    // The values lie in -5..5 and start -5, 2, -2, 5. The filter's layout is height, width, input
    // channel, output channel, so the first and third input channels are 4 steps of i apart; their
    // taps differ by 6 or -5, and exchanging them always changes the filter.
    for (int i = 0; i < 2 * 2 * channels * 2; ++i)
        w.push_back(static_cast<float>((i * 7) % 11 - 5));
    m.floats("w", {2, 2, channels, 2}, w);
    m.node("Conv2D", "c", {"x", "w"}, convAttributes());
    return m;
}

// The converter reads a stream, so the graph is serialised first. The cast is to a reference: a
// network of another type throws std::bad_cast instead of giving a null pointer.
std::string toEngine(const tensorflow::GraphDef& graph) {
    std::istringstream stream(graph.SerializeAsString());
    ModelParams params;
    params.m_modelOutputs.push_back({"c", {}});
    const auto network = ModelConverter(Backend::TensorFlow, Backend::DarIDO).Convert(stream, params, {});
    return dynamic_cast<Network::Darido&>(*network).GetSerializedNetParameter();
}

}  // namespace

// The swapped network on the picture with its first and third channels
// exchanged gives what the original gives on the picture, for RGB and RGBA;
// on the unswapped picture it differs (the swap did something).
TEST(GraphModelColourOrder, TheSwappedNetworkOnBgrMatchesTheOriginalOnRgb) {
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const GraphModelBuilder m = picture(channels);
        const tensorflow::GraphDef original = GraphModel::Read(m.json(), m.shards(), "p.json");
        // The swap works in place, so it gets a copy and the original stays available for the
        // expected result.
        tensorflow::GraphDef swapped = original;
        GraphModel::SwapInputColourOrder(swapped, "x:0", "p.json");
        // NCHW planes of 4 pixels: 1..4, 10..40, 100..400 (and -1..-4).
        std::vector<float> rgb, bgr;
        const float planes[] = {1, 10, 100, -1};
        for (int c = 0; c < channels; ++c)
            for (int i = 1; i <= 4; ++i)
                rgb.push_back(planes[c] * static_cast<float>(i));
        bgr = rgb;
        // A plane is 4 floats, so this exchanges planes 0 and 2: the values run 100..400, 10..40,
        // 1..4. A fourth plane stays where it is, as alpha does between RGBA and BGRA.
        std::swap_ranges(bgr.begin(), bgr.begin() + 4, bgr.begin() + 8);
        const auto want = runEngine(toEngine(original), {{"x", {{1, channels, 2, 2}, rgb}}}, {"c"});
        const auto got = runEngine(toEngine(swapped), {{"x", {{1, channels, 2, 2}, bgr}}}, {"c"});
        const auto unswappedInput = runEngine(toEngine(swapped), {{"x", {{1, channels, 2, 2}, rgb}}}, {"c"});
        ASSERT_TRUE(want.count("c") && got.count("c") && unswappedInput.count("c"));
        // Exact equality is possible because inputs, taps and sums are all small integers, which
        // float holds without rounding.
        EXPECT_EQ(got.at("c").values, want.at("c").values);
        EXPECT_NE(unswappedInput.at("c").values, want.at("c").values);
    }
}

// Each case builds its own graph, and the message is matched as a substring, so most cases leave
// out the file prefix. Inputs are given here without the ":0" used above; both forms find the
// placeholder.
TEST(GraphModelColourOrder, GraphsWhosePictureCannotBeSwappedAreRefused) {
    const struct {
        const char* name;
        std::function<GraphModelBuilder()> make;
        const char* input;
        const char* message;
    } cases[] = {
        {"no such placeholder", [] { return picture(3); }, "y", "p.json: no placeholder 'y'"},
        {"a filter is no placeholder", [] { return picture(3); }, "w", "no placeholder 'w'"},
        {"one channel", [] { return picture(1); }, "x", "filter 'w' does not take 3 or 4 input channels"},
        {"read by a relu",
         [] {
             GraphModelBuilder m = picture(3);
             m.node("Relu", "r", {"x"});
             return m;
         },
         "x", "'r' (Relu) reads the picture"},
        {"filter shared",
         [] {
             GraphModelBuilder m = picture(3);
             m.node("Relu", "r", {"w"});
             return m;
         },
         "x", "filter 'w' is read by other nodes too"},
        {"nothing reads it",
         [] {
             GraphModelBuilder m;
             m.placeholder("x", {1, 2, 2, 3});
             m.placeholder("z", {1, 2, 2, 3});
             m.node("Relu", "c", {"z"});
             return m;
         },
         "x", "nothing reads 'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphModelBuilder m = c.make();
        // Reading stays outside the try block, so an exception from the reader fails the test
        // instead of passing for a refusal of the swap.
        tensorflow::GraphDef graph = GraphModel::Read(m.json(), m.shards(), "p.json");
        try {
            GraphModel::SwapInputColourOrder(graph, c.input, "p.json");
            ADD_FAILURE() << "accepted";
        } catch (const UserVisibleException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
