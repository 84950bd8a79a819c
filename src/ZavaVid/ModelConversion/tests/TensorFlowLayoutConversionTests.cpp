// TensorFlow padding, reductions, resizes, transposed convolutions and shape
// operations converted into engine models and run on the CPU engine.

#include <gtest/gtest.h>

#include <functional>

#include "OnnxHarness.h"
#include "TensorFlowGraphBuilder.h"
#include "src/ZavaVid/ModelConversion/LayerConverter.h"
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"

using namespace ZavaVidConversionTest;

namespace {
// NCHW values of an NHWC ramp 1, 2, 3, ... of the given extents.
std::vector<float> nchwRamp(int h, int w, int c) {
    // The value follows the NHWC position and the index the NCHW one. With h = 2, w = 3, c = 2,
    // the pixel y = 1, x = 0 of channel 0 gets (1 * 3 + 0) * 2 + 0 + 1 = 7 and is stored at (0 * 2
    // + 1) * 3 + 0 = 3.
    std::vector<float> v(static_cast<std::size_t>(h * w * c));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < c; ++ch)
                v[static_cast<std::size_t>((ch * h + y) * w + x)] = static_cast<float>((y * w + x) * c + ch + 1);
    return v;
}
}  // namespace

// Both operators get the same paddings, so the two passes differ only in how the new cells are
// filled. Graph shapes and axes are NHWC, while the engine's inputs and outputs are NCHW.
TEST(TensorFlowLayoutConversion, PaddingAndMeanRunOnTheEngine) {
    // x (1, 2, 3, 2); one row on top and two columns on the right; mean over height and width.
    for (const char* op : {"Pad", "MirrorPad"}) {
        SCOPED_TRACE(op);
        Graph g;
        g.placeholder("x", {1, 2, 3, 2});
        // One (before, after) pair for each NHWC axis: batch (0, 0), height (1, 0), width (0, 2),
        // channels (0, 0).
        g.integers("paddings", {4, 2}, {0, 0, 1, 0, 0, 2, 0, 0});
        auto& pad = g.node(op, "pad", {"x", "paddings"});
        if (std::string(op) == "MirrorPad")
            (*pad.mutable_attr())["mode"].set_s("REFLECT");
        g.integers("axes", {2}, {1, 2});
        auto& mean = g.node("Mean", "mean", {"pad", "axes"});
        (*mean.mutable_attr())["Tidx"].set_type(tensorflow::DT_INT32);
        // The padded blob is requested along with the mean, so a wrong fill can be told from a
        // wrong average.
        const auto out = runEngine(convert(g), {{"x", {{1, 2, 2, 3}, nchwRamp(2, 3, 2)}}}, {"pad", "mean"});
        const auto& padded = out.at("pad");
        ASSERT_EQ(padded.dims, (std::vector<std::int64_t>{1, 2, 3, 5}));
        // Channel 0 of x: rows (1, 3, 5) and (7, 9, 11).
        const std::vector<float> expected = std::string(op) == "Pad"
                                                ? std::vector<float>{0, 0, 0, 0, 0, 1, 3, 5, 0, 0, 7, 9, 11, 0, 0}
                                                : std::vector<float>{7, 9, 11, 9, 7, 1, 3, 5, 3, 1, 7, 9, 11, 9, 7};
        // In NCHW order the first 3 * 5 = 15 values are the whole of channel 0. REFLECT does not
        // repeat the edge: 1, 3, 5 continues with 3, 1, and the added top row is a copy of the row
        // 7, 9, 11.
        EXPECT_EQ(std::vector<float>(padded.values.begin(), padded.values.begin() + 15), expected);
        float sum = 0;
        for (float v : expected)
            sum += v;
        const auto& averaged = out.at("mean");
        ASSERT_EQ(averaged.dims, (std::vector<std::int64_t>{1, 2, 1, 1}));
        // The padding cells count in the divisor too: 36 / 15 = 2.4 for Pad and 99 / 15 = 6.6 for
        // MirrorPad.
        EXPECT_FLOAT_EQ(averaged.values[0], sum / 15);
    }
}

// The cases share the input 1, 2, 3, 4 and stride 2, and differ in kernel size and padding mode.
// With SAME, the uncut extent is (2 - 1) * 2 + kernel, and whatever exceeds the output size of 4
// has to be cut away.
TEST(TensorFlowLayoutConversion, TransposedConvolutionRunsOnTheEngine) {
    // Stride 2 with a 2x2 kernel: every input value stamps the kernel on its own 2x2 block.
    Graph g;
    g.placeholder("x", {1, 2, 2, 1});
    // The first input of Conv2DBackpropInput is the NHWC shape of the result, not of x.
    g.integers("sizes", {4}, {1, 4, 4, 1});
    g.constant("w", {2, 2, 1, 1}, {1, 2, 3, 4});  // height, width, outputs, inputs
    g.constant("b", {1}, {0.5f});
    auto& deconv = g.node("Conv2DBackpropInput", "up", {"sizes", "w", "x"});
    ints(deconv, "strides", {1, 2, 2, 1});
    (*deconv.mutable_attr())["padding"].set_s("VALID");
    (*deconv.mutable_attr())["data_format"].set_s("NHWC");
    g.node("BiasAdd", "biased", {"up", "b"});
    // The blob read is "up", not "biased", yet the expected values include the bias: the addition
    // has to land in the deconvolution's own output.
    const auto out = runEngine(convert(g), {{"x", {{1, 1, 2, 2}, {1, 2, 3, 4}}}}, {"up"});
    const auto& up = out.at("up");
    ASSERT_EQ(up.dims, (std::vector<std::int64_t>{1, 1, 4, 4}));
    std::vector<float> expected(16);
    const float x[2][2] = {{1, 2}, {3, 4}}, w[2][2] = {{1, 2}, {3, 4}};
    // Dividing by 2 finds the input value and the remainder finds the kernel cell. Output row 1,
    // column 2 is x[0][1] * w[1][0] + 0.5 = 2 * 3 + 0.5 = 6.5.
    for (int y = 0; y < 4; ++y)
        for (int c = 0; c < 4; ++c)
            expected[static_cast<std::size_t>(y * 4 + c)] = x[y / 2][c / 2] * w[y % 2][c % 2] + 0.5f;
    EXPECT_EQ(up.values, expected);

    // SAME with a 3x3 kernel of ones: the doubled size, overlaps summed where stamps meet.
    Graph same;
    same.placeholder("x", {1, 2, 2, 1});
    same.integers("sizes", {4}, {1, 4, 4, 1});
    // A single value stands for all nine kernel cells.
    same.constant("w", {3, 3, 1, 1}, {1});
    auto& node = same.node("Conv2DBackpropInput", "up", {"sizes", "w", "x"});
    ints(node, "strides", {1, 2, 2, 1});
    (*node.mutable_attr())["padding"].set_s("SAME");
    (*node.mutable_attr())["data_format"].set_s("NHWC");
    const auto sameOut = runEngine(convert(same), {{"x", {{1, 1, 2, 2}, {1, 2, 3, 4}}}}, {"up"});
    ASSERT_EQ(sameOut.at("up").dims, (std::vector<std::int64_t>{1, 1, 4, 4}));
    // The uncut result is 5x5, so one row and one column go, taken from the bottom and the right.
    // Row 2, column 2 is where all four stamps meet: 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(sameOut.at("up").values, (std::vector<float>{1, 1, 3, 2, 1, 1, 3, 2, 4, 4, 10, 6, 3, 3, 7, 4}));

    // SAME with the kernel as large as the stride cuts nothing: the stamps of the VALID case.
    (*deconv.mutable_attr())["padding"].set_s("SAME");
    // deconv still refers to the node inside g, so the changed padding reaches this second
    // conversion. The cut is 2 - 2 = 0, and the bias is still part of the expected values.
    const auto stamped = runEngine(convert(g), {{"x", {{1, 1, 2, 2}, {1, 2, 3, 4}}}}, {"up"});
    EXPECT_EQ(stamped.at("up").values, expected);
    // A 4x4 kernel of ones at stride 2 cuts one row and column at each side of the 6x6 result.
    Graph wide;
    wide.placeholder("x", {1, 2, 2, 1});
    wide.integers("sizes", {4}, {1, 4, 4, 1});
    wide.constant("w", {4, 4, 1, 1}, std::vector<float>(16, 1.0f));
    auto& w4 = wide.node("Conv2DBackpropInput", "up", {"sizes", "w", "x"});
    ints(w4, "strides", {1, 2, 2, 1});
    (*w4.mutable_attr())["padding"].set_s("SAME");
    (*w4.mutable_attr())["data_format"].set_s("NHWC");
    const auto wideOut = runEngine(convert(wide), {{"x", {{1, 1, 2, 2}, {1, 2, 3, 4}}}}, {"up"});
    ASSERT_EQ(wideOut.at("up").dims, (std::vector<std::int64_t>{1, 1, 4, 4}));
    // Cutting one row and column on each side keeps rows and columns 1 to 4 of the 6x6 result. Its
    // row 1 reads 1, 1, 3, 3, 2, 2, which leaves 1, 3, 3, 2.
    EXPECT_EQ(wideOut.at("up").values, (std::vector<float>{1, 3, 3, 2, 4, 10, 10, 6, 4, 10, 10, 6, 3, 7, 7, 4}));
}

// One chain through five operators: the picture is enlarged to 4x4, doubled to two equal channels,
// cut to 2x2, split back into single channels and flattened. Blobs along the way are read to show
// which step went wrong.
TEST(TensorFlowLayoutConversion, ResizeConcatSliceSplitAndReshapeRunOnTheEngine) {
    Graph g;
    g.placeholder("x", {1, 2, 2, 1});
    g.integers("size", {2}, {4, 4});
    g.node("ResizeNearestNeighbor", "big", {"x", "size"});
    // A 0-D axis of -1 counts from the end, which is the channel axis in NHWC.
    g.integers("last", {}, {-1});
    g.node("ConcatV2", "both", {"big", "big", "last"});
    // Rows 1..2, columns 1..3 in steps of 2, both channels.
    g.integers("begin", {4}, {0, 1, 1, 0});
    // Ends are exclusive: columns 1 up to but not including 4 in steps of 2 are columns 1 and 3.
    g.integers("end", {4}, {1, 3, 4, 2});
    g.integers("steps", {4}, {1, 1, 2, 1});
    auto& slice = g.node("StridedSlice", "cut", {"both", "begin", "end", "steps"});
    // The masks must be present even when zero, since the converter refuses a node that leaves one
    // out. Zero means that every begin and end given above applies.
    for (const char* mask : {"begin_mask", "end_mask", "ellipsis_mask", "new_axis_mask", "shrink_axis_mask"})
        (*slice.mutable_attr())[mask].set_i(0);
    // Split takes its axis as the first input, ahead of the data. Axis 3 is the NHWC channel axis.
    g.integers("channels", {}, {3});
    auto& split = g.node("Split", "halves", {"channels", "cut"});
    (*split.mutable_attr())["num_split"].set_i(2);
    g.integers("flat", {2}, {1, -1});
    // A name without an output number means the first output, here the first half. It holds 1 * 2
    // * 2 * 1 = 4 elements, so the -1 becomes 4.
    g.node("Reshape", "row", {"halves", "flat"});
    const auto out = runEngine(convert(g), {{"x", {{1, 1, 2, 2}, {1, 2, 3, 4}}}}, {"big", "cut", "row"});
    EXPECT_EQ(out.at("big").values, (std::vector<float>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    const auto& cut = out.at("cut");
    ASSERT_EQ(cut.dims, (std::vector<std::int64_t>{1, 2, 2, 2}));
    // Rows 1 and 2 of the enlarged picture at columns 1 and 3, in each of the two channels.
    EXPECT_EQ(cut.values, (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4}));
    const auto& row = out.at("row");
    // The 2-D shape (1, 4) comes out with its second size as channels and ones for height and
    // width.
    ASSERT_EQ(row.dims, (std::vector<std::int64_t>{1, 4, 1, 1}));
    EXPECT_EQ(row.values, (std::vector<float>{1, 2, 3, 4}));
}

// TensorFlow 2 marks its nearest enlargements (UpSampling2D, image.resize) as
// sampled at half-pixel centres; for a whole factor those are the rows and
// columns the engine takes.
TEST(TensorFlowLayoutConversion, NearestResizeAtHalfPixelCentres) {
    // Each call gives a self-contained graph that resizes a 2x4 picture, so a graph can be
    // converted at once or kept in a table. Both flags are always written, even when false.
    const auto resize = [](const char* op, int height, int width, bool halfPixel, bool alignCorners = false) {
        Graph g;
        g.placeholder("x", {1, 2, 4, 1});
        g.integers("size", {2}, {height, width});
        auto& n = g.node(op, "y", {"x", "size"});
        (*n.mutable_attr())["half_pixel_centers"].set_b(halfPixel);
        (*n.mutable_attr())["align_corners"].set_b(alignCorners);
        return g;
    };
    // 2x4 to 6x12 is a whole factor of 3 on both sides, the kind of resize accepted with
    // half-pixel centres.
    const auto out = runEngine(convert(resize("ResizeNearestNeighbor", 6, 12, true)),
                               {{"x", {{1, 1, 2, 4}, {1, 2, 3, 4, 5, 6, 7, 8}}}}, {"y"});
    ASSERT_EQ(out.at("y").dims, (std::vector<std::int64_t>{1, 1, 6, 12}));
    // TensorFlow's rows floor((i + 0.5) * 2 / 6) and columns floor((j + 0.5) * 4 / 12).
    std::vector<float> expected;
    // Row 2 gives 2.5 * 2 / 6 = 0.83, so source row 0, and row 3 gives 3.5 * 2 / 6 = 1.17, so
    // source row 1. Each source row thus fills three output rows, and each source column three
    // output columns.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 12; ++j)
            expected.push_back(
                static_cast<float>(static_cast<int>((i + 0.5) * 2 / 6) * 4 + static_cast<int>((j + 0.5) * 4 / 12) + 1));
    EXPECT_EQ(out.at("y").values, expected);
    // Without the flag the engine's grid is TensorFlow's at any ratio.
    EXPECT_EQ(messageOf([&] { convert(resize("ResizeNearestNeighbor", 3, 6, false)); }), "no exception");

    // With half-pixel centres, row 1 of 3 comes from (1 + 0.5) * 2 / 3 = 1, without them from 1 *
    // 2 / 3, rounded down to 0. The bilinear case doubles both sides, so it is refused for its two
    // flags together and not for its factor.
    const struct {
        Graph graph;
        const char* message;
    } refused[] = {
        // 1.5 times: TensorFlow takes row 1 for output row 1, the engine row 0.
        {resize("ResizeNearestNeighbor", 3, 6, true),
         "TensorFlow model 'ResizeNearestNeighbor' layer supports half_pixel_centers only for an enlargement by a "
         "whole factor"},
        // Halved: TensorFlow takes the odd rows, the engine the even ones.
        {resize("ResizeNearestNeighbor", 1, 2, true),
         "TensorFlow model 'ResizeNearestNeighbor' layer supports half_pixel_centers only for an enlargement by a "
         "whole factor"},
        {resize("ResizeBilinear", 4, 8, true, true),
         "TensorFlow model 'ResizeBilinear' layer supports half_pixel_centers only for bilinear without "
         "align_corners"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(messageOf([&] { convert(c.graph); }), c.message);
}

// Anchor tables as detectors write them: each scale's map reshaped to
// [1, anchors, values], the scales joined along the anchors (axis 1, or -2),
// the tables joined along their values (the last axis, 2). A joining along
// the picture's rows of one batch is an append too.
TEST(TensorFlowLayoutConversion, JoiningsAlongAnAxisWithOnlyOnesBeforeItRunOnTheEngine) {
    // The small map has 4 pixels and the enlarged one 16, so the two differ in length and a
    // swapped order shows in the values.
    Graph g;
    g.placeholder("x", {1, 2, 2, 2});
    g.integers("size", {2}, {4, 4});
    g.node("ResizeNearestNeighbor", "big", {"x", "size"});
    // With two values per anchor, the -1 becomes 8 / 2 = 4 rows for x and 32 / 2 = 16 rows for
    // big.
    g.integers("rows", {3}, {1, -1, 2});
    g.node("Reshape", "small_rows", {"x", "rows"});
    g.node("Reshape", "big_rows", {"big", "rows"});
    g.integers("anchors", {}, {1});
    // In a 3-D tensor -2 is axis 1, the same axis as above written from the end.
    g.integers("anchors_from_end", {}, {-2});
    g.integers("values", {}, {2});
    g.node("ConcatV2", "first", {"small_rows", "big_rows", "anchors"});
    // The order is reversed against "first", so each row of the table pairs values from different
    // places.
    g.node("ConcatV2", "second", {"big_rows", "small_rows", "anchors_from_end"});
    g.node("ConcatV2", "table", {"first", "second", "values"});
    g.integers("height", {}, {1});
    // The 4x4x2 map is regrouped into 8 rows of 2 pixels, still 32 elements, to match the width of
    // x. Joined along height, the two give 2 + 8 = 10 rows.
    g.integers("blocks", {4}, {1, 8, 2, 2});
    g.node("Reshape", "big_blocks", {"big", "blocks"});
    g.node("ConcatV2", "tall", {"x", "big_blocks", "height"});
    // x: pixels (1, 2), (3, 4), (5, 6), (7, 8).
    const auto out = runEngine(convert(g), {{"x", {{1, 2, 2, 2}, {1, 3, 5, 7, 2, 4, 6, 8}}}}, {"table", "tall"});
    std::vector<std::vector<float>> pixels = {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, big;
    // Each enlarged pixel repeats the source pixel at half its row and column: y = 1, x = 3 takes
    // index 0 * 2 + 1 = 1, the pixel (3, 4).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            big.push_back(pixels[static_cast<std::size_t>((y / 2) * 2 + x / 2)]);
    std::vector<std::vector<float>> first = pixels, second = big;
    first.insert(first.end(), big.begin(), big.end());
    second.insert(second.end(), pixels.begin(), pixels.end());
    const auto& table = out.at("table");
    // TensorFlow's [1, 20, 4] arrives with the four values as channels and the 20 anchors along
    // the width.
    ASSERT_EQ(table.dims, (std::vector<std::int64_t>{1, 4, 1, 20}));
    // Each value has its own plane of 20 anchors, hence the index v * 20 + row. Values 0 and 1
    // come from "first", 2 and 3 from "second".
    for (std::size_t row = 0; row < 20; ++row)
        for (std::size_t v = 0; v < 4; ++v)
            EXPECT_EQ(table.values[v * 20 + row], v < 2 ? first[row][v] : second[row][v - 2])
                << "anchor " << row << " value " << v;
    const auto& tall = out.at("tall");
    // TensorFlow's (1, 10, 2, 2) in NCHW order; the 10 rows of 2 pixels make the 20 positions
    // checked below.
    ASSERT_EQ(tall.dims, (std::vector<std::int64_t>{1, 2, 10, 2}));
    std::vector<std::vector<float>> positions = pixels;
    positions.insert(positions.end(), big.begin(), big.end());
    for (std::size_t p = 0; p < 20; ++p)
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_EQ(tall.values[c * 20 + p], positions[p][c]) << "position " << p;
}

// Each case adds its nodes to a fresh graph that already holds x, NHWC (1, 4, 4, 2), and expects
// one exact message. A message changed in a converter therefore has to be changed here as well.
TEST(TensorFlowLayoutConversion, Refusals) {
    const auto graphWith = [](const std::function<void(Graph&)>& body) {
        Graph g;
        g.placeholder("x", {1, 4, 4, 2});
        body(g);
        return g;
    };
    // The amounts are (before, after) pairs, so their number halved is the count of padded axes. A
    // null mode leaves the attribute out, while an empty one writes it with no text; the table
    // expects the same message for both.
    const auto pad = [](std::vector<int> amounts, const char* op = "Pad", const char* mode = nullptr) {
        return [=](Graph& g) {
            g.integers("p", {static_cast<std::int64_t>(amounts.size() / 2), 2}, amounts);
            auto& n = g.node(op, "y", {"x", "p"});
            if (mode)
                (*n.mutable_attr())["mode"].set_s(mode);
        };
    };
    const auto reduce = [](const char* op, std::vector<int> axes) {
        return [=](Graph& g) {
            g.integers("a", {static_cast<std::int64_t>(axes.size())}, axes);
            (*g.node(op, "y", {"x", "a"}).mutable_attr())["Tidx"].set_type(tensorflow::DT_INT32);
        };
    };
    // The range itself lies within x, so a case is refused only for its steps or for the one mask
    // set to 1.
    const auto slice = [](std::vector<int> steps, const char* mask = nullptr) {
        return [=](Graph& g) {
            g.integers("b", {4}, {0, 0, 0, 0});
            g.integers("e", {4}, {1, 2, 2, 2});
            g.integers("s", {4}, steps);
            auto& n = g.node("StridedSlice", "y", {"x", "b", "e", "s"});
            // The null check has to come first, because a std::string cannot be built from a null
            // pointer.
            for (const char* name : {"begin_mask", "end_mask", "ellipsis_mask", "new_axis_mask", "shrink_axis_mask"})
                (*n.mutable_attr())[name].set_i(mask && std::string(mask) == name ? 1 : 0);
        };
    };
    // The table asks for a split along height, for 2 channels in 3 parts, and for 0 parts, which
    // must end in a message and not in a division by zero.
    const auto split = [](int axis, int parts) {
        return [=](Graph& g) {
            g.integers("d", {}, {axis});
            (*g.node("Split", "y", {"d", "x"}).mutable_attr())["num_split"].set_i(parts);
        };
    };
    // The filter is height, width, outputs, inputs, as TensorFlow stores it for this operator. The
    // sizes double the 4x4 picture to fit stride 2, leaving the filter or the dilations as the
    // reason for refusal.
    const auto deconv = [](std::vector<std::int64_t> filter, std::vector<std::int64_t> dilations) {
        return [=](Graph& g) {
            g.integers("sizes", {4}, {1, 8, 8, 2});
            g.constant("w", filter, {1});
            auto& n = g.node("Conv2DBackpropInput", "y", {"sizes", "w", "x"});
            ints(n, "strides", {1, 2, 2, 1});
            ints(n, "dilations", dilations);
            (*n.mutable_attr())["padding"].set_s("SAME");
            (*n.mutable_attr())["data_format"].set_s("NHWC");
        };
    };
    const struct {
        std::function<void(Graph&)> body;
        const char* message;
    } cases[] = {
        {pad({1, 0, 1, 1, 1, 1, 0, 0}),
         "TensorFlow model padding layer's padding on batch and channel axises should be 0"},
        {pad({0, 0, 1, 1, 1, 1}),
         "TensorFlow model padding layer's paddings input is an integer tensor with shape [n, 2]"},
        {pad({0, 0, -1, 0, 0, 0, 0, 0}), "TensorFlow model padding layer's paddings must not be negative"},
        {pad({0, 0, 1, 1, 1, 1, 0, 0}, "MirrorPad", "EDGE"),
         "TensorFlow model padding layer converter does not support 'EDGE' mode"},
        // The mode must be a text that says something.
        {pad({0, 0, 1, 1, 1, 1, 0, 0}, "MirrorPad", ""), "TensorFlow model MirrorPad layer must have attribute mode."},
        {pad({0, 0, 1, 1, 1, 1, 0, 0}, "MirrorPad"), "TensorFlow model MirrorPad layer must have attribute mode."},
        {[](Graph& g) {
             // The attribute is present but holds an integer, and it is reported just like an
             // absent one.
             g.integers("p", {4, 2}, {0, 0, 1, 1, 1, 1, 0, 0});
             (*g.node("MirrorPad", "y", {"x", "p"}).mutable_attr())["mode"].set_i(1);
         },
         "TensorFlow model MirrorPad layer must have attribute mode."},
        {reduce("Mean", {2}),
         "TensorFlow model reduce layer only supports reduction axis along B (batch), C (channel), HW (height and "
         "width), and HWC (height width and channel)"},
        {reduce("Sum", {0, 1, 2, 3}),
         "TensorFlow model reduce layer only supports reduction axis along B (batch), C (channel), HW (height and "
         "width), and HWC (height width channel)"},
        {reduce("ArgMax", {1}),
         "TensorFlow model argmax/argmin layer only supports reduction across channel dimension"},
        {[](Graph& g) {
             // The axis tensor itself is int32 and names the channel axis; it is the Tidx
             // attribute that claims floats.
             g.integers("a", {1}, {3});
             (*g.node("Mean", "y", {"x", "a"}).mutable_attr())["Tidx"].set_type(tensorflow::DT_FLOAT);
         },
         "TensorFlow model reduce layer axes must be type of integers"},
        {[](Graph& g) {
             // Height grows 8 / 4 = 2 times and width 12 / 4 = 3 times.
             g.integers("size", {2}, {8, 12});
             g.node("ResizeBilinear", "y", {"x", "size"});
         },
         "Only supports equal spatial upsampling scales for upsampling layers"},
        {[](Graph& g) {
             g.integers("size", {3}, {8, 8, 1});
             g.node("ResizeBilinear", "y", {"x", "size"});
         },
         "TensorFlow model 'ResizeBilinear' layer size input must be a 1-D int32 Tensor of 2 elements: new_height, "
         "new_width"},
        {[](Graph& g) {
             // Along width, with the picture's rows before it.
             g.integers("axis", {}, {2});
             g.node("ConcatV2", "y", {"x", "x", "axis"});
         },
         "TensorFlow model concat layer converter only supports concatenation along channel axis."},
        {[](Graph& g) {
             // The axis value 3 would be the channel axis; what is refused is the tensor's shape,
             // one element in 1-D instead of a 0-D scalar.
             g.integers("axis", {1}, {3});
             g.node("ConcatV2", "y", {"x", "x", "axis"});
         },
         "TensorFlow model 'ConcatV2' layer's axis tensor must be 0-D"},
        {[](Graph& g) {
             g.integers("shape", {2}, {-1, -1});
             g.node("Reshape", "y", {"x", "shape"});
         },
         "TensorFlow model reshape layer may have only one -1 input size"},
        {[](Graph& g) {
             // 1 * 1 * 1 * 4 * 8 = 32 equals the 4 * 4 * 2 elements of x, so only the number of
             // dimensions is at fault.
             g.integers("shape", {5}, {1, 1, 1, 4, 8});
             g.node("Reshape", "y", {"x", "shape"});
         },
         "Tensorflow model reshape layer converter does not support 5-D shape"},
        {[](Graph& g) {
             // Here 0 is refused as a size, even though the -1 beside it could stand for an
             // inferred one.
             g.integers("shape", {2}, {0, -1});
             g.node("Reshape", "y", {"x", "shape"});
         },
         "TensorFlow model reshape layer sizes must be positive or -1"},
        // Below -1 there is no size to infer: dividing by it gives no extent the engine can run.
        {[](Graph& g) {
             g.integers("shape", {2}, {-2, 4});
             g.node("Reshape", "y", {"x", "shape"});
         },
         "TensorFlow model reshape layer sizes must be positive or -1"},
        {slice({1, 0, 1, 1}), "TensorFlow model 'StridedSlice' layer input 'strides' must have non-zero strides."},
        {slice({1, 1, 1, 1}, "shrink_axis_mask"),
         "TensorFlow model 'StridedSlice' layer 'ellipsis_mask', 'new_axis_mask' and 'shrink_axis_mask' are not "
         "supported."},
        // A supported mask set does not excuse a later one left out.
        {[](Graph& g) {
             g.integers("b", {4}, {0, 0, 0, 0});
             g.integers("e", {4}, {1, 2, 2, 2});
             auto& n = g.node("StridedSlice", "y", {"x", "b", "e"});
             // Three of the five masks are set, so new_axis_mask is the first one missing. It is
             // reported although ellipsis_mask is 1 and the strides input is absent as well.
             for (const char* name : {"begin_mask", "end_mask", "ellipsis_mask"})
                 (*n.mutable_attr())[name].set_i(1);
         },
         "TensorFlow model StridedSlice layer must have attribute new_axis_mask."},
        // Too few inputs: refused before an absent one is read.
        {[](Graph& g) { g.node("Pad", "y", {"x"}); }, "TensorFlow model Pad layer has too few inputs"},
        {[](Graph& g) { (*g.node("Mean", "y", {"x"}).mutable_attr())["Tidx"].set_type(tensorflow::DT_INT32); },
         "TensorFlow model Mean layer has too few inputs"},
        {[](Graph& g) { g.node("ResizeNearestNeighbor", "y", {"x"}); },
         "TensorFlow model ResizeNearestNeighbor layer has too few inputs"},
        {[](Graph& g) {
             g.integers("b", {4}, {0, 0, 0, 0});
             g.node("StridedSlice", "y", {"x", "b"});
         },
         "TensorFlow model StridedSlice layer has too few inputs"},
        {[](Graph& g) { g.node("ConcatV2", "y", {"x"}); },
         "TensorFlow model 'ConcatV2' layer needs inputs and an axis"},
        {split(1, 2), "Only support split along channel axis"},
        {split(3, 3), "Size of split dimension should be divisible by number of split"},
        {split(3, 0), "Size of split dimension should be divisible by number of split"},
        {deconv({2, 3, 2, 2}, {1, 1, 1, 1}),
         "TensorFlow model Conv2DBackpropInput layer converter is only supported for the same kernel shape in height "
         "and width"},
        {deconv({3, 3, 2, 2}, {1, 2, 2, 1}),
         "TensorFlow model Conv2DBackpropInput layer converter is only supported for dilation as 1 in both height and "
         "width"},
    };
    // Every body runs on its own new graph, so the cases do not affect one another and their order
    // does not matter.
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { convert(graphWith(c.body)); }), c.message);

    // The graph reader refuses these first; their converters refuse on their own too.
    using namespace ZavaVid;
    using namespace ZavaVid::ModelConversion;
    // The graph holds nothing but x. The nodes under test are made by hand and passed straight to
    // a converter, so the graph reader never gets to refuse them.
    std::istringstream stream(graphWith([](Graph&) {}).graph.SerializeAsString());
    Network::TensorFlow reader(std::dynamic_pointer_cast<NetworkDefinitions::TensorFlow>(
        LoadNetworkDefinition(stream, Backend::TensorFlow, false)));
    LayerConversion::Factory factory;
    const std::pair<Layer::Type, const char*> bare[] = {{Layer::Reshape, "Reshape"}, {Layer::Resize, "ResizeBilinear"}};
    for (const auto& entry : bare) {
        const Layer::Type type = entry.first;
        const std::string op = entry.second;
        tensorflow::NodeDef node;
        node.set_op(op);
        node.set_name("y");
        // x is the only input; the second one, the new shape or size, is left out.
        node.add_input("x");
        auto output =
            ProtoLayer::TransferProto(type, Backend::DarIDO, std::make_unique<protobuf_dnn::LayerConnection>());
        EXPECT_EQ(messageOf([&] {
                      // The factory picks the converter by layer type and by source and target
                      // back end, the same pair that convert() uses.
                      factory.Get(type, Backend::TensorFlow, Backend::DarIDO)
                          ->ConvertTensorFlowToDarido(node, *output, reader);
                  }),
                  "TensorFlow model " + op + " layer has too few inputs");
    }
}

// Every input's shape is asked for before a type's own checks, inputs the type
// does not use included: r is a node no layer was converted for yet.
TEST(TensorFlowLayoutConversion, InputShapesAreAskedForFirst) {
    using namespace ZavaVid;
    using namespace ZavaVid::ModelConversion;
    Graph g;
    g.placeholder("x", {1, 4, 4, 2});
    // r is in the graph, but no converter runs on it in this test, so the reader has no shape
    // recorded for it.
    g.node("Relu", "r", {"x"});
    g.integers("height", {}, {1});
    g.integers("width", {}, {2});
    // x has 4 * 4 * 2 = 32 elements, so this is a valid shape with the -1 as 1, and the Reshape
    // case has no other reason to be refused.
    g.integers("shape", {2}, {-1, 32});
    g.integers("b", {4}, {0, 0, 0, 0});
    g.integers("e", {4}, {1, 2, 2, 2});
    g.node("Relu", "read", {"r", "height", "width", "shape", "b", "e"});  // so none is a graph output
    std::istringstream stream(g.graph.SerializeAsString());
    Network::TensorFlow reader(std::dynamic_pointer_cast<NetworkDefinitions::TensorFlow>(
        LoadNetworkDefinition(stream, Backend::TensorFlow, false)));
    LayerConversion::Factory factory;
    // r stands at a different place among the inputs from case to case, so checking just the first
    // input, or just those a type uses, would not pass.
    const struct {
        Layer::Type type;
        const char* op;
        std::vector<std::string> inputs;
    } cases[] = {
        {Layer::Concat, "ConcatV2", {"x", "r", "width"}},           // else refused for its axis
        {Layer::Reshape, "Reshape", {"x", "shape", "r"}},           // an input the type does not read
        {Layer::SliceRange, "StridedSlice", {"x", "b", "e", "r"}},  // r taken for the strides
        {Layer::Slice, "Split", {"height", "r"}},                   // else refused for its axis
    };
    // All cases expect the same message, which shows that the shape lookup comes ahead of the
    // checks particular to each type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        tensorflow::NodeDef node;
        node.set_op(c.op);
        node.set_name("y");
        for (const auto& input : c.inputs)
            node.add_input(input);
        auto output =
            ProtoLayer::TransferProto(c.type, Backend::DarIDO, std::make_unique<protobuf_dnn::LayerConnection>());
        EXPECT_EQ(messageOf([&] {
                      factory.Get(c.type, Backend::TensorFlow, Backend::DarIDO)
                          ->ConvertTensorFlowToDarido(node, *output, reader);
                  }),
                  "Missing shape info for node 'r'.");
    }
}

TEST(TensorFlowLayoutConversion, ChannelPaddingWiderThanItsInputAndUncountableReshapesAreRefused) {
    {
        Graph g;
        g.placeholder("x", {1, 2, 2, 3});
        // The only padding is 4 after the last channel, one more than the 3 channels of x.
        g.integers("paddings", {4, 2}, {0, 0, 0, 0, 0, 0, 0, 4});
        g.node("Pad", "pad", {"x", "paddings"});
        // Only part of the message is compared. If nothing is thrown, the text "no exception" does
        // not contain that part and the check fails as well.
        EXPECT_NE(messageOf([&] { convert(g); }).find("adds 4 channels to an input of 3"), std::string::npos);
    }
    {
        // Sides that each fit 32 bits, together more elements than 64 bits count.
        Graph g;
        // Two sides multiply to just under 2^62, which still fits 64 bits; the third takes the
        // product to about 2^93 and the two channels to 2^94. The graph is only converted and
        // never run, so no such tensor is allocated.
        g.placeholder("x", {2147483647, 2147483647, 2147483647, 2});
        // Working out the -1 means dividing the element count by 4, so a count that has overflowed
        // would give a wrong size without any error.
        g.integers("shape", {2}, {-1, 4});
        g.node("Reshape", "y", {"x", "shape"});
        EXPECT_NE(messageOf([&] { convert(g); }).find("Reshape layer 'y' has more elements than a tensor holds"),
                  std::string::npos);
    }
}
