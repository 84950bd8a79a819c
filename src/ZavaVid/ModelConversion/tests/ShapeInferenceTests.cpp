/*
 * Runs shape inference on single hand-built layers and compares the resulting shapes, or the exact
 * failure text, with tables of cases. A row names a layer type, its input shapes and a callback
 * that fills in parameters; infer builds the layer from it and returns the inferred shapes. Rows
 * without expected shapes must throw a UserVisibleException, and the loop after each table checks
 * both kinds. Shapes are written width, height, channels, batch throughout. The constant layer has
 * a test of its own, because its shape comes from a blob and not from inputs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/ShapeInference.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using P = protobuf_dnn::LayerParameter;

namespace {
// One table row, filled by position, so the field order must match the rows. A null setup leaves
// the parameters at their defaults, and error is null where shapes are expected. A layer that
// rightly yields no outputs cannot be described here, since an empty expected list means failure.
struct Case {
    const char* what;
    std::string type;
    std::vector<TensorShape> inputs;
    std::function<void(P&)> setup;
    DataLayout layout;
    std::vector<TensorShape> expected;  // empty: must fail with `error`
    const char* error;
};

// Builds a connection with one bottom per input shape and a single top. The connection is local
// and the wrapper gets its address, so the layer must not outlive this call; only the shapes leave
// it.
std::vector<TensorShape> infer(const Case& c) {
    protobuf_dnn::LayerConnection connection;
    for (std::size_t i = 0; i < c.inputs.size(); ++i)
        connection.add_bottom(std::string("in").append(std::to_string(i)));
    connection.add_top("out");
    P* p = connection.mutable_layer();
    // Expected messages quote this name, so changing it breaks the rows that spell out 'L'.
    p->set_name("L");
    p->set_type(c.type);
    // A nullptr in the table becomes an empty std::function, which would throw
    // std::bad_function_call if called.
    if (c.setup)
        c.setup(*p);
    auto layer = ProtoLayer::WrapProto(GetLayerTypeFromDaridoName(c.type), Backend::DarIDO, &connection);
    return ShapeInference::InferShapes(*layer, c.inputs, c.layout);
}

// Returns a setup that appends the arguments in order, batch first and channels last: (1, 2, 2, 4)
// describes the shape {2, 2, 4, 1}. The values are captured by copy because the lambda runs after
// this call has returned.
template <class... V>
std::function<void(P&)> reshapeNhwc(V... v) {
    return [=](P& p) { (p.add_reshape_dimensions_nhwc(static_cast<std::uint32_t>(v)), ...); };
}
}  // namespace

TEST(ShapeInference, RulesPerLayerType) {
    const TensorShape x{8, 8, 16, 1};
    const Case cases[] = {
        {"concat channels", "concat", {{4, 4, 3, 1}, {4, 4, 5, 1}}, nullptr, NHWC, {{4, 4, 8, 1}}, nullptr},
        {"concat batch",
         "concat",
         {{4, 4, 3, 1}, {4, 4, 3, 2}},
         [](P& p) { p.set_concat_dim(0); },
         NHWC,
         {{4, 4, 3, 3}},
         nullptr},
        {"concat mismatch",
         "concat",
         {{4, 4, 3, 1}, {4, 4, 5, 1}},
         [](P& p) { p.set_concat_dim(0); },
         NHWC,
         {},
         "Shape mismatch in concat layer 'L'"},
        {"eltwise per channel", "eltwise", {x, {1, 1, 16, 1}}, nullptr, NHWC, {x}, nullptr},
        {"eltwise per position", "eltwise", {x, {8, 8, 1, 1}}, nullptr, NHWC, {x}, nullptr},
        {"eltwise small first",
         "eltwise",
         {{1, 1, 16, 1}, x},
         nullptr,
         NHWC,
         {},
         "Shape mismatch in element-wise layer 'L'"},
        {"eltwise max",
         "eltwise",
         {x, {8, 8, 1, 1}},
         [](P& p) { p.set_operation(P::MAXLAYER); },
         NHWC,
         {},
         "Shape mismatch in max/min element-wise layer 'L'"},
        {"innerproduct",
         "innerproduct",
         {{7, 7, 64, 2}},
         [](P& p) { p.set_num_output(10); },
         NHWC,
         {{1, 1, 10, 2}},
         nullptr},
        {"flat", "flat", {{7, 7, 64, 2}}, nullptr, NHWC, {{1, 1, 3136, 2}}, nullptr},
        {"reshape nhwc", "reshape", {{4, 2, 2, 1}}, reshapeNhwc(1, 2, 2, 4), NHWC, {{2, 2, 4, 1}}, nullptr},
        {"reshape nchw",
         "reshape",
         {{4, 2, 2, 1}},
         [](P& p) {
             // Batch, channels, height, width: 1, 4, 2, 2 gives the same shape as the NHWC row
             // above, with the channel count in second place.
             for (int v : {1, 4, 2, 2})
                 p.add_reshape_dimensions_nchw(static_cast<std::uint32_t>(v));
         },
         NCHW,
         {{2, 2, 4, 1}},
         nullptr},
        {"reshape dims",
         "reshape",
         {{4, 2, 2, 1}},
         [](P& p) {
             // Three values without a batch: 2 × 2 × 4 = 16 matches the input's 4 × 2 × 2, and the
             // expected batch is 1.
             for (int v : {2, 2, 4})
                 p.add_dims(static_cast<std::uint32_t>(v));
         },
         NHWC,
         {{2, 2, 4, 1}},
         nullptr},
        {"reshape count",
         "reshape",
         {{4, 2, 2, 1}},
         reshapeNhwc(1, 2, 2, 5),
         NHWC,
         {},
         "Shape mismatch in reshape layer 'L'"},
        {"permute",
         "permute",
         {{5, 4, 3, 1}},
         [](P& p) {
             // Each entry names the input axis that lands in that place. The input is (1, 4, 5, 3)
             // in NHWC order, so 0, 3, 1, 2 yields (1, 3, 4, 5), that is width 4, height 3,
             // channels 5.
             for (int v : {0, 3, 1, 2})
                 p.add_axis_order_nhwc(static_cast<std::uint32_t>(v));
         },
         NHWC,
         {{4, 3, 5, 1}},
         nullptr},
        {"permute 5d",
         "permute",
         {{5, 4, 3, 1}},
         [](P& p) {
             // Five axes are lowered to four by dropping axis 1 and moving the later ones down: 0,
             // 1, 4, 2, 3 becomes 0, 3, 1, 2, hence the same result as above.
             for (int v : {0, 1, 4, 2, 3})
                 p.add_axis_order_nhwc(static_cast<std::uint32_t>(v));
         },
         NHWC,
         {{4, 3, 5, 1}},
         nullptr},
        {"permute 3",
         "permute",
         {{5, 4, 3, 1}},
         [](P& p) {
             for (int v : {0, 1, 2})
                 p.add_axis_order_nhwc(static_cast<std::uint32_t>(v));
         },
         NHWC,
         {},
         "Permute layer only supports 4D axes"},
        {"permute 4d past the last axis",
         "permute",
         {{5, 4, 3, 1}},
         [](P& p) {
             // Four entries are the right count, but valid axes run from 0 to 3, so the value 4
             // must be refused.
             for (int v : {0, 1, 2, 4})
                 p.add_axis_order_nchw(static_cast<std::uint32_t>(v));
         },
         NCHW,
         {},
         "Permute layer only supports 4D axes"},
        {"permute 5d lowered past the last axis",
         "permute",
         {{5, 4, 3, 1}},
         [](P& p) {
             // Dropping axis 1 turns this into 0, 1, 2, 4, so the range has to hold after the
             // lowering too.
             for (int v : {0, 1, 2, 3, 5})
                 p.add_axis_order_nhwc(static_cast<std::uint32_t>(v));
         },
         NHWC,
         {},
         "Permute layer only supports 4D axes"},
        {"resize ratio",
         "resize",
         {{5, 3, 8, 1}},
         [](P& p) { p.set_resize_ratio(1.5f); },
         NHWC,
         {{7, 4, 8, 1}},
         nullptr},
        {"resize size",
         "resize",
         {{5, 3, 8, 1}},
         [](P& p) {
             // Explicit sizes replace width and height, x being the width; channels and batch
             // stay. The next row sets x alone, which is refused.
             p.set_outputs_x(10);
             p.set_outputs_y(20);
         },
         NHWC,
         {{10, 20, 8, 1}},
         nullptr},
        {"resize half",
         "resize",
         {{5, 3, 8, 1}},
         [](P& p) { p.set_outputs_x(10); },
         NHWC,
         {},
         "Upsampling layer needs either resize scale or size"},
        {"reduce hw",
         "reduce",
         {{7, 7, 32, 1}},
         [](P& p) { p.set_reduction_axis(P::HW); },
         NHWC,
         {{1, 1, 32, 1}},
         nullptr},
        {"slice range negative",
         "slicerange",
         {{4, 4, 10, 1}},
         [](P& p) {
             // Negative points count from the end: of 10 channels, -3 and -1 mean 7 and 9, and the
             // end is exclusive, so 2 channels remain.
             p.add_slice_point(-3);
             p.add_slice_point(-1);
         },
         NHWC,
         {{4, 4, 2, 1}},
         nullptr},
        {"slice range clamped",
         "slicerange",
         {{4, 4, 10, 1}},
         [](P& p) {
             // The end is cut to the channel count: 5 up to 10 leaves 5 channels.
             p.add_slice_point(5);
             p.add_slice_point(100);
         },
         NHWC,
         {{4, 4, 5, 1}},
         nullptr},
        {"slice range empty",
         "slicerange",
         {{4, 4, 10, 1}},
         [](P& p) {
             // A start past the end gives zero channels and no failure. The expected list still
             // holds one shape, so the row takes the success path.
             p.add_slice_point(6);
             p.add_slice_point(2);
         },
         NHWC,
         {{4, 4, 0, 1}},
         nullptr},
        {"slice range strided",
         "slicerange",
         {{4, 4, 10, 1}},
         [](P& p) {
             // Index 0 is the batch and index 3 the channels: begin 0, end 3 and stride 1 keep
             // three channels.
             for (int i = 0; i < 4; ++i) {
                 p.add_slice_begin(0);
                 p.add_slice_end(std::vector<int>{1, 5, 5, 3}[static_cast<std::size_t>(i)]);
                 p.add_slice_stride(std::vector<int>{1, 2, 2, 1}[static_cast<std::size_t>(i)]);
             }
         },
         NHWC,
         {{3, 3, 3, 1}},
         nullptr},
        {"split",
         "slice",
         {{4, 4, 8, 1}},
         [](P& p) {
             // Points are cut positions, so two of them make three outputs: 0 to 2, 2 to 5 and 5
             // to 8 give 2, 3 and 3 channels. The number of shapes follows the points, not the
             // connection's single top.
             p.add_slice_point(2);
             p.add_slice_point(5);
         },
         NHWC,
         {{4, 4, 2, 1}, {4, 4, 3, 1}, {4, 4, 3, 1}},
         nullptr},
        {"gridsample", "gridsample", {{16, 16, 3, 2}, {8, 4, 2, 2}}, nullptr, NHWC, {{8, 4, 3, 2}}, nullptr},
        {"pad",
         "pad",
         {{4, 4, 3, 1}},
         [](P& p) {
             // Width is 4 + 1 + 2 = 7 and height 4 + 3 = 7; the bottom padding is left unset and
             // adds nothing.
             p.set_left_padding(1);
             p.set_right_padding(2);
             p.set_top_padding(3);
         },
         NHWC,
         {{7, 7, 3, 1}},
         nullptr},
        {"relu two inputs", "relu", {x, x}, nullptr, NHWC, {}, "'relu' layer must have 1 inputs"},
        {"lrn", "lrn", {x}, nullptr, NHWC, {}, "'lrn' layer type is not supported in shape inference"},
        {"sigmoid", "sigmoid", {x}, nullptr, NCHW, {x}, nullptr},
    };
    for (const Case& c : cases) {
        if (c.expected.empty()) {
            try {
                infer(c);
                // Reached only when nothing was thrown. An exception of another type is not caught
                // here and ends the whole test, so later rows would not run.
                ADD_FAILURE() << c.what << ": no failure";
            } catch (const UserVisibleException& e) {
                EXPECT_STREQ(e.what(), c.error) << c.what;
            }
            continue;
        }
        // Declared outside the macro so that it stays empty if infer throws; the comparison below
        // then fails as well and prints the shapes that were wanted.
        std::vector<TensorShape> got;
        EXPECT_NO_THROW(got = infer(c)) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(ShapeInference, ConstantTakesItsSingleBlob) {
    // The layer is wrapped while it has no blob and must be refused in that state. The second call
    // passes only if the wrapper reads the connection it was given, since the blob is added
    // afterwards.
    protobuf_dnn::LayerConnection connection;
    connection.add_top()->assign("constant");
    P* p = connection.mutable_layer();
    p->set_type("const_v2");
    auto layer = ProtoLayer::WrapProto(Layer::Constant, Backend::DarIDO, &connection);
    EXPECT_THROW(ShapeInference::InferShapes(*layer, {}, NHWC), UserVisibleException);
    auto* blob = p->add_blobs();
    // Four different sizes, so swapping two axes would show: num 2, channels 3, height 4, width 5
    // must come out as {5, 4, 3, 2}.
    blob->set_num(2);
    blob->set_channels(3);
    blob->set_height(4);
    blob->set_width(5);
    EXPECT_EQ(ShapeInference::InferShapes(*layer, {}, NHWC), (std::vector<TensorShape>{{5, 4, 3, 2}}));
}

TEST(ShapeInference, PoolingAndConvolutionGeometry) {
    auto pool = [](std::uint32_t k, std::uint32_t s, std::uint32_t pad, P::PadMode mode, bool lastPixel) {
        // Captures by copy, as the arguments are gone by the time infer runs the setup.
        return [=](P& p) {
            p.set_kernelsize(k);
            p.set_stride(s);
            p.set_pad(pad);
            p.set_pad_mode(mode);
            p.set_include_last_pixel(lastPixel);
        };
    };
    // Weights (num, channels, 3, 3); the kernel itself comes from the fields.
    auto conv = [](std::uint32_t k, std::uint32_t s, std::uint32_t pad, P::PadMode mode, std::uint32_t outputs) {
        // For the conv row, (224 + 2 × 1 - 3) / 2 rounded down plus 1 is 112. Deconvolution of 10
        // with kernel 4 and stride 2 gives 10 × 2 = 20 for SAME, 9 × 2 + 4 = 22 for VALID, and 22
        // - 2 × 2 = 18 for LEGACY with padding 2.
        return [=](P& p) {
            // The blob has to exist even though no weight values are set: the row with a null
            // setup is refused for having no weights.
            auto* w = p.add_blobs();
            w->set_num(static_cast<int>(outputs));
            w->set_channels(3);
            p.set_kernelsize(k);
            p.set_stride(s);
            p.set_pad(pad);
            p.set_pad_mode(mode);
            p.set_num_output(outputs);
        };
    };
    // Pooling 6 with kernel 3 and stride 2 leaves 3 / 2 steps: rounded up plus 1 is 3 with the
    // last pixel included, rounded down plus 1 is 2 without. SAME gives 7 / 2 rounded up, 4,
    // whatever the pad of 5 says. A pool kernel larger than the padded input still yields size 1,
    // whereas a convolution is refused.
    const Case cases[] = {
        {"pool last pixel", "pool", {{6, 6, 3, 1}}, pool(3, 2, 0, P::LEGACY, true), NHWC, {{3, 3, 3, 1}}, nullptr},
        {"pool floor", "pool", {{6, 6, 3, 1}}, pool(3, 2, 0, P::LEGACY, false), NHWC, {{2, 2, 3, 1}}, nullptr},
        {"pool same",
         "pool",
         {{7, 7, 3, 1}},
         pool(2, 2, 5, P::SAME_BOTTOM_RIGHT_HEAVY, false),
         NHWC,
         {{4, 4, 3, 1}},
         nullptr},
        {"pool kernel past input",
         "pool",
         {{2, 2, 3, 1}},
         pool(5, 1, 1, P::LEGACY, false),
         NHWC,
         {{1, 1, 3, 1}},
         nullptr},
        {"pool global", "pool", {{10, 8, 3, 2}}, [](P& p) { p.set_pool(P::GLOBAL); }, NHWC, {{1, 1, 3, 2}}, nullptr},
        {"pool stride 0",
         "pool",
         {{6, 6, 3, 1}},
         pool(3, 0, 0, P::LEGACY, false),
         NHWC,
         {},
         "Pooling layer 'L' has stride 0"},
        {"conv", "conv", {{224, 100, 3, 1}}, conv(3, 2, 1, P::LEGACY, 16), NHWC, {{112, 50, 16, 1}}, nullptr},
        {"deconv same", "deconv", {{10, 10, 3, 1}}, conv(4, 2, 0, P::SAME, 8), NHWC, {{20, 20, 8, 1}}, nullptr},
        {"deconv valid", "deconv", {{10, 10, 3, 1}}, conv(4, 2, 0, P::VALID, 8), NHWC, {{22, 22, 8, 1}}, nullptr},
        {"deconv legacy", "deconv", {{10, 10, 3, 1}}, conv(4, 2, 2, P::LEGACY, 8), NHWC, {{18, 18, 8, 1}}, nullptr},
        // 1 × (2 − 1) + 3 − 2 × 3 is below 1: an unsigned size would wrap.
        {"deconv padded past its output",
         "deconv",
         {{2, 2, 3, 1}},
         conv(3, 1, 3, P::LEGACY, 8),
         NHWC,
         {},
         "Transposed convolution padding leaves no output"},
        {"conv without weights", "conv", {{8, 8, 3, 1}}, nullptr, NHWC, {}, "Convolution layer 'L' has no weights"},
        {"conv stride 0",
         "conv",
         {{8, 8, 3, 1}},
         conv(3, 0, 0, P::LEGACY, 4),
         NHWC,
         {},
         "Convolution layer 'L' has stride 0"},
        {"conv kernel past input",
         "conv",
         {{2, 2, 3, 1}},
         conv(5, 1, 0, P::VALID, 4),
         NHWC,
         {},
         "Convolution input of size 2 is smaller than its kernel"},
    };
    // Same two-way check as in the first test: an empty expected list selects the failure path,
    // and the message must match in full.
    for (const Case& c : cases) {
        if (c.expected.empty()) {
            try {
                infer(c);
                ADD_FAILURE() << c.what << ": no failure";
            } catch (const UserVisibleException& e) {
                EXPECT_STREQ(e.what(), c.error) << c.what;
            }
            continue;
        }
        std::vector<TensorShape> got;
        EXPECT_NO_THROW(got = infer(c)) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}
