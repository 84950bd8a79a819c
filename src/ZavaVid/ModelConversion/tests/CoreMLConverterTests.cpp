/*
 * Converts small hand-built engine layers to Core ML layers and checks the fields, the
 * custom-layer fallbacks and the refusal messages. The first test calls the blob converter
 * directly on each stored weight form. Most of the others fill a protobuf layer, pass it with a
 * layer type, a Core ML version and named input shapes to the shared conversion helper, and read
 * the resulting layer. Refusals mostly go through a local function that turns the thrown exception
 * into its text. Two cases set up the network and factory themselves, because they need a layer
 * with no output. The tests share only constant data, so they can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "coreml/Model.pb.h"
#include "dnn/dnn.pb.h"
#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/tests/CoreMLTestHelpers.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using ::testing::HasSubstr;
using ZavaVidTest::convertToCoreML;
using ZavaVidTest::shapeOf;
namespace Spec = CoreML::Specification;
using P = protobuf_dnn::LayerParameter;
using L = Spec::NeuralNetworkLayer;
using V = CoreMLVersion;

namespace {
// Shapes are given as width, height, channels and an optional batch; the resize test shows the
// order, where 40 by 30 doubled gives a target of 60, 80 (height first). The 4 channels matter to
// the PRelu case, which supplies four slopes.
const std::vector<ZavaVidTest::NamedShape> ONE_INPUT{{"x", shapeOf(8, 8, 4)}};

// Copies the repeated field into a vector so that a whole tensor compares with one ==. The
// comparison is exact, so the expected values are ones the conversion must reproduce bit for bit.
std::vector<float> floats(const Spec::WeightParams& w) { return {w.floatvalue().begin(), w.floatvalue().end()}; }

// Builds a layer with one blob, whose dimensions and values are set independently: the caller must
// keep n * c * h * w equal to the number of values. An empty list leaves the data to be added
// afterwards, as the single-slope case does with a plain float.
P withHalves(int n, int c, int h, int w, const std::vector<float>& values) {
    P layer;
    auto* blob = layer.add_blobs();
    dnn::testing::setDims(blob, n, c, h, w);
    dnn::testing::packHalves(blob, values);
    return layer;
}

// Returns the text of the exception a conversion throws, or an empty string when it succeeds. An
// unexpected success therefore fails a comparison with a message, but it would match an empty
// substring, so callers must pass a text that is not empty. Exceptions not derived from
// std::exception pass through and fail the test.
std::string failure(Layer::Type type, const P& layer, V version,
                    const std::vector<ZavaVidTest::NamedShape>& inputs = ONE_INPUT) {
    try {
        convertToCoreML(type, layer, version, inputs);
    } catch (const std::exception& e) {
        // The text is copied into the returned string here, before the exception object and its
        // buffer are destroyed.
        return e.what();
    }
    return "";
}
}  // namespace

TEST(CoreMLBlob, EveryStoredFormBecomesFloats) {
    // Halves: 1, 2, 3 packed low half first.
    protobuf_dnn::BlobProto half;
    // Three halves need two 32-bit slots of the float data field, so the blob has fewer data
    // entries than elements. The refusal at the end of this test relies on that.
    dnn::testing::setDims(&half, 1, 1, 1, 3);
    dnn::testing::packHalves(&half, {1.0f, 2.0f, 3.0f});
    // Reads the slot's raw bits with memcpy, since its float value means nothing. 1.0 is 0x3C00 as
    // a half and 2.0 is 0x4000, so with the first value in the low 16 bits the word is 0x40003C00.
    std::uint32_t first;
    std::memcpy(&first, &half.data()[0], 4);
    EXPECT_EQ(first, 0x40003C00u);
    Spec::WeightParams w;
    Blob::Converter::ConvertDaridoToCoreML(half, w, Float16, {});
    EXPECT_EQ(floats(w), (std::vector<float>{1.0f, 2.0f, 3.0f}));

    protobuf_dnn::BlobProto wide;
    dnn::testing::setDims(&wide, 1, 1, 1, 2);
    // Each double is split over two float slots, low 32 bits first. Both values are exact in
    // single precision, so narrowing them loses nothing and the comparison can be exact.
    for (double d : {0.25, -3.5}) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (std::uint32_t part : {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)}) {
            // The bits are copied, not converted: a numeric cast would change the word and the
            // converter could not put the double together again.
            float slot;
            std::memcpy(&slot, &part, 4);
            wide.add_data(slot);
        }
    }
    // The same message is reused for every form, so it is emptied first; the check then sees only
    // the values of the conversion that follows.
    w.Clear();
    Blob::Converter::ConvertDaridoToCoreML(wide, w, Float64, {});
    EXPECT_EQ(floats(w), (std::vector<float>{0.25f, -3.5f}));

    protobuf_dnn::BlobProto codes;
    dnn::testing::setDims(&codes, 1, 1, 1, 2);
    // Linear codes decode as (code - bias) * scale: (130 - 128) * 0.5 = 1 and (0 - 128) * 0.5 =
    // -64. The second value shows that the unsigned code is widened before the subtraction.
    dnn::testing::setQuantized(&codes, {130, 0}, 0.5f, 128);
    w.Clear();
    Blob::Converter::ConvertDaridoToCoreML(codes, w, UInt8, {P::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION, nullptr});
    EXPECT_EQ(floats(w), (std::vector<float>{1.0f, -64.0f}));

    // With k-means the codes are indices into this table: code 1 picks 7.0 and code 0 picks -1.5.
    // The codes run against the table's order, so a plain copy of the centres would fail.
    protobuf_dnn::BlobProto centers;
    centers.add_data(-1.5f);
    centers.add_data(7.0f);
    dnn::testing::setQuantized(&codes, {1, 0}, 1.0f, 0);
    w.Clear();
    Blob::Converter::ConvertDaridoToCoreML(codes, w, UInt8, {P::KMEANS_COMPRESSION, &centers});
    EXPECT_EQ(floats(w), (std::vector<float>{7.0f, -1.5f}));

    protobuf_dnn::BlobProto ints;
    dnn::testing::setDims(&ints, 1, 1, 1, 2);
    // Integers are multiplied by the scale with no offset: -4 * 0.25 = -1 and 6 * 0.25 = 1.5.
    dnn::testing::setIntBias(&ints, {-4, 6}, 0.25f);
    w.Clear();
    Blob::Converter::ConvertDaridoToCoreML(ints, w, Int32, {});
    EXPECT_EQ(floats(w), (std::vector<float>{-1.0f, 1.5f}));

    // Refusals: an unknown compression, too few values, a centre past the code book.
    EXPECT_THAT(
        [&] {
            Blob::Converter::ConvertDaridoToCoreML(codes, w, UInt8, {P::LEGACY_COMPRESSION, nullptr});
        },
        ::testing::ThrowsMessage<RuntimeException>(
            HasSubstr("Only darido layer using kmeans and linear symmetric unsigned compression method is supported")));
    // Only the dimensions change. The two slots written above hold at most four halves, so asking
    // for five makes the stored data too short.
    dnn::testing::setDims(&half, 1, 1, 1, 5);
    EXPECT_THROW(Blob::Converter::ConvertDaridoToCoreML(half, w, Float16, {}), UserVisibleException);
    // Two centres allow the codes 0 and 1, so 2 is the first index outside the table.
    dnn::testing::setQuantized(&codes, {2, 0}, 1.0f, 0);
    EXPECT_THROW(Blob::Converter::ConvertDaridoToCoreML(codes, w, UInt8, {P::KMEANS_COMPRESSION, &centers}),
                 UserVisibleException);
}

TEST(CoreMLConverters, ActivationsByTypeAndVersion) {
    // One conversion to try and a predicate on its result. A predicate is used because each
    // activation keeps its parameters in a different sub-message.
    struct Case {
        Layer::Type type;
        V version;
        std::function<bool(const L&)> check;
    };
    // A single slope shared by all channels becomes a leaky ReLU, while the four slopes below, one
    // per channel, become a PReLU. The blob's element count makes the choice, as the layer type is
    // the same in both cases.
    P oneSlope = withHalves(1, 1, 1, 1, {});
    oneSlope.mutable_blobs(0)->add_data(0.25f);
    P slopes;
    dnn::testing::setDims(slopes.add_blobs(), 1, 4, 1, 1);
    for (float s : {0.1f, 0.2f, 0.3f, 0.4f})
        slopes.mutable_blobs(0)->add_data(s);
    // Used by several rows: Linear reads alpha and beta, while Elu and ThresholdedRelu are checked
    // for alpha only.
    P linear;
    linear.set_alpha(2.0f);
    linear.set_beta(-1.0f);
    // Returns a copy of the activation, which lives until the end of the expression that uses it.
    // The predicates capture this lambda by reference, so it has to stay declared ahead of the
    // table in the same scope.
    const auto& a = [](const L& l) { return l.activation(); };
    // Relu6 appears twice because its form depends on the version: a built-in clip from 0 to 6 at
    // version 4, and a custom "Clip" layer carrying the same limits as parameters at version 3.
    const std::vector<std::pair<Case, P>> cases{
        {{Layer::PRelu, V::CoreMLSpecV1, [&](const L& l) { return a(l).leakyrelu().alpha() == 0.25f; }}, oneSlope},
        {{Layer::PRelu, V::CoreMLSpecV1,
          [&](const L& l) {
              return floats(a(l).prelu().alpha()) == std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f};
          }},
         slopes},
        {{Layer::Relu, V::CoreMLSpecV1, [&](const L& l) { return a(l).has_relu(); }}, P{}},
        {{Layer::Relu6, V::CoreMLSpecV4,
          [](const L& l) { return l.has_clip() && l.clip().minval() == 0.0f && l.clip().maxval() == 6.0f; }},
         P{}},
        {{Layer::Relu6, V::CoreMLSpecV3,
          [](const L& l) {
              return l.custom().classname() == "Clip" && l.custom().description() == "Clip Function" &&
                     l.custom().parameters().at("minValue").doublevalue() == 0.0 &&
                     l.custom().parameters().at("maxValue").doublevalue() == 6.0;
          }},
         P{}},
        {{Layer::Tanh, V::CoreMLSpecV1, [&](const L& l) { return a(l).has_tanh(); }}, P{}},
        {{Layer::Sigmoid, V::CoreMLSpecV1, [&](const L& l) { return a(l).has_sigmoid(); }}, P{}},
        {{Layer::Linear, V::CoreMLSpecV1,
          [&](const L& l) { return a(l).linear().alpha() == 2.0f && a(l).linear().beta() == -1.0f; }},
         linear},
        {{Layer::Elu, V::CoreMLSpecV1, [&](const L& l) { return a(l).elu().alpha() == 2.0f; }}, linear},
        {{Layer::ThresholdedRelu, V::CoreMLSpecV1, [&](const L& l) { return a(l).thresholdedrelu().alpha() == 2.0f; }},
         linear},
        {{Layer::Softsign, V::CoreMLSpecV1, [&](const L& l) { return a(l).has_softsign(); }}, P{}},
        {{Layer::Softplus, V::CoreMLSpecV1, [&](const L& l) { return a(l).has_softplus(); }}, P{}},
    };
    for (const auto& [c, layer] : cases) {
        // The predicates only answer true or false, so the trace names the row and the message
        // below prints the whole converted layer.
        SCOPED_TRACE(std::to_string(c.type) + " v" + std::to_string(static_cast<int>(c.version)));
        const L converted = convertToCoreML(c.type, layer, c.version, ONE_INPUT);
        EXPECT_TRUE(c.check(converted)) << converted.DebugString();
    }
    // At version 1 Relu6 has neither the clip nor a custom layer to fall back on. The whole
    // message is compared, including the converter's namespace and class name, so renaming either
    // means updating this string.
    EXPECT_EQ(failure(Layer::Relu6, P{}, V::CoreMLSpecV1),
              "Exception in PKN7ZavaVid15ModelConversion15LayerConversion10ActivationE.ConvertDaridoToCoreML::"
              "Unsupported activation");
    // A PRelu layer without any blob must be refused with a message, not read past the end of its
    // blob list.
    EXPECT_THAT(failure(Layer::PRelu, P{}, V::CoreMLSpecV4), HasSubstr("has no slope"));
}

TEST(CoreMLConverters, ConvolutionFieldsAndPadding) {
    // The weights are laid out as outputs, kernel channels, height, width. Here 8 and 4 differ, so
    // swapping outputs and kernel channels would show.
    P conv = withHalves(8, 4, 3, 3, std::vector<float>(8 * 4 * 9, 0.5f));
    conv.set_num_output(8);
    conv.set_kernelsize(3);
    conv.set_stride(2);
    // The horizontal and vertical paddings differ on purpose. Core ML lists the border amounts
    // height first, so entry 0 must hold pady = 1 and entry 1 padx = 2.
    conv.set_padx(2);
    conv.set_pady(1);
    // The bias is the second blob, and its presence alone makes hasbias true; the depthwise case
    // below has one blob and expects false.
    dnn::testing::packHalves(conv.add_blobs(), std::vector<float>(8, 0.25f));
    dnn::testing::setDims(conv.mutable_blobs(1), 1, 8, 1, 1);
    L l = convertToCoreML(Layer::Conv, conv, V::CoreMLSpecV3, ONE_INPUT);
    const auto& c = l.convolution();
    EXPECT_FALSE(c.isdeconvolution());
    EXPECT_EQ(c.kernelchannels(), 4u);
    EXPECT_EQ(c.outputchannels(), 8u);
    EXPECT_EQ(c.ngroups(), 1u);
    EXPECT_EQ(std::vector<std::uint64_t>(c.stride().begin(), c.stride().end()), (std::vector<std::uint64_t>{2, 2}));
    EXPECT_EQ(std::vector<std::uint64_t>(c.dilationfactor().begin(), c.dilationfactor().end()),
              (std::vector<std::uint64_t>{1, 1}));
    EXPECT_EQ(std::vector<std::uint64_t>(c.kernelsize().begin(), c.kernelsize().end()),
              (std::vector<std::uint64_t>{3, 3}));
    // An assertion that stops the test, because the lines below index both border entries.
    ASSERT_EQ(c.valid().paddingamounts().borderamounts_size(), 2);
    EXPECT_EQ(c.valid().paddingamounts().borderamounts(0).startedgesize(), 1u);
    EXPECT_EQ(c.valid().paddingamounts().borderamounts(0).endedgesize(), 1u);
    EXPECT_EQ(c.valid().paddingamounts().borderamounts(1).startedgesize(), 2u);
    EXPECT_EQ(c.weights().floatvalue_size(), 8 * 4 * 9);
    EXPECT_EQ(c.weights().floatvalue(0), 0.5f);
    EXPECT_TRUE(c.hasbias());
    EXPECT_EQ(floats(c.bias()), std::vector<float>(8, 0.25f));

    // One padding mode with the Core ML padding case it selects. For VALID, `same` is left at
    // zero: reading a oneof member that is not set gives its default message, whose mode is also
    // zero, so one check serves all rows.
    struct Pad {
        P::PadMode mode;
        Spec::ConvolutionLayerParams::ConvolutionPaddingTypeCase kind;
        Spec::SamePadding::SamePaddingMode same;
    };
    for (const Pad& p :
         {Pad{P::VALID, Spec::ConvolutionLayerParams::kValid, {}},
          Pad{P::SAME, Spec::ConvolutionLayerParams::kSame, Spec::SamePadding::BOTTOM_RIGHT_HEAVY},
          Pad{P::SAME_BOTTOM_RIGHT_HEAVY, Spec::ConvolutionLayerParams::kSame, Spec::SamePadding::BOTTOM_RIGHT_HEAVY},
          Pad{P::SAME_TOP_LEFT_HEAVY, Spec::ConvolutionLayerParams::kSame, Spec::SamePadding::TOP_LEFT_HEAVY}}) {
        // padx and pady are still 2 and 1 from above. With an explicit mode they must be ignored,
        // which is why no row expects padding amounts.
        conv.set_pad_mode(p.mode);
        // Copied by value: the converted layer is a temporary, and a reference to its convolution
        // would dangle after this line.
        const auto converted = convertToCoreML(Layer::Conv, conv, V::CoreMLSpecV3, ONE_INPUT).convolution();
        EXPECT_EQ(converted.ConvolutionPaddingType_case(), p.kind) << p.mode;
        EXPECT_EQ(converted.valid().has_paddingamounts(), false) << p.mode;
        EXPECT_EQ(converted.same().asymmetrymode(), p.same) << p.mode;
    }

    // A depthwise transposed convolution groups by the weights' num and is a deconvolution.
    P depth = withHalves(4, 1, 2, 2, std::vector<float>(16, 1.0f));
    depth.set_num_output(4);
    depth.set_kernelsize(2);
    depth.set_stride(2);
    const auto d = convertToCoreML(Layer::DepthDeconv, depth, V::CoreMLSpecV3, ONE_INPUT).convolution();
    EXPECT_TRUE(d.isdeconvolution());
    EXPECT_EQ(d.ngroups(), 4u);
    EXPECT_EQ(d.kernelchannels(), 4u);
    EXPECT_FALSE(d.hasbias());
}

TEST(CoreMLConverters, PoolingTypesAndPadding) {
    using PL = Spec::PoolingLayerParams;
    // `amounts` is the number of border entries expected, and it is read only in rows whose kind
    // is kValid. The last-pixel rows check their two amounts directly instead.
    struct Case {
        P::PadMode mode;
        bool lastPixel;
        PL::PoolingPaddingTypeCase kind;
        int amounts;
    };
    P pool;
    pool.set_pool(P::AVE);
    pool.set_kernelsize(3);
    pool.set_stride(2);
    pool.set_padx(2);
    pool.set_pady(1);
    // The rows cross the padding mode with the last-pixel flag. The flag wins over LEGACY and
    // VALID, while the SAME modes ignore it. Without the flag, LEGACY writes the explicit paddings
    // and VALID writes none.
    for (const Case& c : {Case{P::LEGACY, true, PL::kIncludeLastPixel, 2}, Case{P::LEGACY, false, PL::kValid, 2},
                          Case{P::VALID, true, PL::kIncludeLastPixel, 2}, Case{P::VALID, false, PL::kValid, 0},
                          Case{P::SAME, false, PL::kSame, 0}, Case{P::SAME_TOP_LEFT_HEAVY, true, PL::kSame, 0}}) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.lastPixel ? " last pixel" : ""));
        pool.set_pad_mode(c.mode);
        pool.set_include_last_pixel(c.lastPixel);
        const PL p = convertToCoreML(Layer::Pool, pool, V::CoreMLSpecV3, ONE_INPUT).pooling();
        EXPECT_EQ(p.type(), PL::AVERAGE);
        EXPECT_TRUE(p.avgpoolexcludepadding());
        EXPECT_FALSE(p.globalpooling());
        EXPECT_EQ(p.PoolingPaddingType_case(), c.kind);
        // The last-pixel form stores its paddings as a flat list, height first: pady = 1, then
        // padx = 2. VALID with the flag set still carries them.
        if (c.kind == PL::kIncludeLastPixel) {
            EXPECT_EQ(std::vector<std::uint64_t>(p.includelastpixel().paddingamounts().begin(),
                                                 p.includelastpixel().paddingamounts().end()),
                      (std::vector<std::uint64_t>{1, 2}));
        }
        if (c.kind == PL::kValid) {
            ASSERT_EQ(p.valid().paddingamounts().borderamounts_size(), c.amounts);
            if (c.amounts) {
                EXPECT_EQ(p.valid().paddingamounts().borderamounts(0).endedgesize(), 1u);
                EXPECT_EQ(p.valid().paddingamounts().borderamounts(1).startedgesize(), 2u);
            }
        }
        if (c.kind == PL::kSame) {
            EXPECT_EQ(p.same().asymmetrymode(), c.mode == P::SAME_TOP_LEFT_HEAVY
                                                    ? Spec::SamePadding::TOP_LEFT_HEAVY
                                                    : Spec::SamePadding::BOTTOM_RIGHT_HEAVY);
        }
    }
    // Global pooling is written as an average over the whole picture. The kernel size stays 0, 0
    // and the global flag takes its place, so the 10 by 8 input does not appear in the layer.
    P global;
    global.set_pool(P::GLOBAL);
    global.set_kernelsize(0);
    const PL g = convertToCoreML(Layer::Pool, global, V::CoreMLSpecV3, {{"x", shapeOf(10, 8, 4)}}).pooling();
    EXPECT_TRUE(g.globalpooling());
    EXPECT_EQ(g.type(), PL::AVERAGE);
    EXPECT_EQ(std::vector<std::uint64_t>(g.kernelsize().begin(), g.kernelsize().end()),
              (std::vector<std::uint64_t>{0, 0}));
    global.set_pool(P::STOCHASTIC);
    // A pooling type the converter has no entry for surfaces as the map's own exception. Its text
    // comes from the standard library, so building with another one can change it.
    EXPECT_THAT([&] { convertToCoreML(Layer::Pool, global, V::CoreMLSpecV3, ONE_INPUT); },
                ::testing::ThrowsMessage<std::out_of_range>(::testing::StrEq("unordered_map::at: key not found")));
}

TEST(CoreMLConverters, QuantizationAndConstants) {
    // Both types become an identity, 1 * x + 0. The scale of 0.1 is set to show that it does not
    // reach the Core ML layer.
    for (Layer::Type type : {Layer::Quantize, Layer::Dequantize}) {
        P q;
        q.set_output_scale(0.1f);
        const L l = convertToCoreML(type, q, V::CoreMLSpecV3, ONE_INPUT);
        EXPECT_EQ(l.activation().linear().alpha(), 1.0f);
        EXPECT_EQ(l.activation().linear().beta(), 0.0f);
    }
    // 1 * 8 * 4 * 4 = 128 values. Constants take no input, so an empty shape list is passed
    // explicitly; leaving it out of a failure() call would supply the default picture.
    P constant = withHalves(1, 8, 4, 4, std::vector<float>(128, 1.5f));
    const L v3 = convertToCoreML(Layer::Constant, constant, V::CoreMLSpecV3, {});
    EXPECT_EQ(std::vector<std::uint64_t>(v3.loadconstant().shape().begin(), v3.loadconstant().shape().end()),
              (std::vector<std::uint64_t>{8, 4, 4}));
    EXPECT_EQ(floats(v3.loadconstant().data()), std::vector<float>(128, 1.5f));
    // Version 4 uses the N-dimensional constant with all five axes, padded with leading ones,
    // where version 3 has only channels, height and width.
    const L v4 = convertToCoreML(Layer::Constant, constant, V::CoreMLSpecV4, {});
    EXPECT_EQ(std::vector<std::uint64_t>(v4.loadconstantnd().shape().begin(), v4.loadconstantnd().shape().end()),
              (std::vector<std::uint64_t>{1, 1, 8, 4, 4}));
    EXPECT_EQ(v4.loadconstantnd().data().floatvalue_size(), 128);
    // A first dimension of 2 has no place in the three-entry shape of version 3, so it must be
    // refused and not silently flattened.
    P two = withHalves(2, 8, 4, 4, std::vector<float>(256, 1.0f));
    EXPECT_EQ(failure(Layer::Constant, two, V::CoreMLSpecV3, {}),
              "Exception in PKN7ZavaVid15ModelConversion15LayerConversion5ConstE.ConvertDaridoToCoreML::"
              "Condition dnnBlob.num() == 1 should be true");
    EXPECT_THAT(failure(Layer::Constant, P{}, V::CoreMLSpecV4, {}), HasSubstr("must store a single tensor"));
}

TEST(CoreMLConverters, ElementWiseByOperationVersionAndShapes) {
    // Three shape pairs: equal, broadcast with a batch of 2, and broadcast with a batch of 1. The
    // last two differ for version 1, whose plain add accepts the spatial broadcast only while the
    // batch is 1.
    const std::vector<ZavaVidTest::NamedShape> same{{"a", shapeOf(4, 4, 8)}, {"b", shapeOf(4, 4, 8)}};
    const std::vector<ZavaVidTest::NamedShape> broadcast{{"a", shapeOf(4, 4, 8, 2)}, {"b", shapeOf(1, 1, 8, 2)}};
    const std::vector<ZavaVidTest::NamedShape> batchOne{{"a", shapeOf(4, 4, 8)}, {"b", shapeOf(1, 1, 8)}};
    // A row expects either a layer kind or a refusal. A refused row must give its text, since the
    // default empty string is contained in any message and would check nothing. opType is read
    // only for custom layers; other rows hold -1.
    struct Case {
        P::EltwiseOp op;
        V version;
        const std::vector<ZavaVidTest::NamedShape>* inputs;
        L::LayerCase kind;  // LAYER_NOT_SET: refused with `refusal`
        int opType;         // of a custom layer
        const char* refusal = "";
    };
    // The expected kind depends on all three inputs. A product of equal shapes uses the plain
    // layer even at version 4, while subtraction and division have no plain form and use the
    // broadcastable one. At versions 2 and 3 the gaps are filled by a custom layer numbered 0 to 3
    // for product, sum, difference and quotient; version 1 refuses them.
    const Case cases[] = {
        {P::PROD, V::CoreMLSpecV4, &same, L::kMultiply, -1},
        {P::PROD, V::CoreMLSpecV4, &broadcast, L::kMultiplyBroadcastable, -1},
        {P::PROD, V::CoreMLSpecV3, &broadcast, L::kCustom, 0},
        {P::PROD, V::CoreMLSpecV1, &same, L::kMultiply, -1},
        {P::SUM, V::CoreMLSpecV4, &broadcast, L::kAddBroadcastable, -1},
        {P::SUM, V::CoreMLSpecV3, &broadcast, L::kCustom, 1},
        {P::SUM, V::CoreMLSpecV1, &batchOne, L::kAdd, -1},
        {P::SUB, V::CoreMLSpecV4, &same, L::kSubtractBroadcastable, -1},
        {P::SUB, V::CoreMLSpecV3, &same, L::kCustom, 2},
        {P::SUB, V::CoreMLSpecV1, &same, L::LAYER_NOT_SET, -1, "EltwiseE.ConvertDaridoToCoreML::Unsupported operation"},
        {P::DIV, V::CoreMLSpecV4, &same, L::kDivideBroadcastable, -1},
        {P::DIV, V::CoreMLSpecV2, &same, L::kCustom, 3},
        // The engine takes maximum and minimum of equal shapes only.
        {P::MAXLAYER, V::CoreMLSpecV4, &broadcast, L::LAYER_NOT_SET, -1, "Shape mismatch in max/min"},
        {P::MAXLAYER, V::CoreMLSpecV3, &same, L::kMax, -1},
        {P::MINLAYER, V::CoreMLSpecV1, &same, L::kMin, -1},
        {P::PROD, V::CoreMLSpecV1, &broadcast, L::LAYER_NOT_SET, -1, "Condition useVersionOne should be true"},
        {P::DIV, V::CoreMLSpecV1, &broadcast, L::LAYER_NOT_SET, -1, "Condition useVersionOne should be true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " v" + std::to_string(static_cast<int>(c.version)));
        P layer;
        layer.set_operation(c.op);
        if (c.kind == L::LAYER_NOT_SET) {
            EXPECT_THAT(failure(Layer::Eltwise, layer, c.version, *c.inputs), HasSubstr(c.refusal));
            continue;
        }
        const L l = convertToCoreML(Layer::Eltwise, layer, c.version, *c.inputs);
        EXPECT_EQ(l.layer_case(), c.kind);
        // An unset protobuf float reads as 0, so this shows that the converter writes the factor
        // of 1 itself.
        if (c.kind == L::kMultiply) {
            EXPECT_EQ(l.multiply().alpha(), 1.0f);
        }
        if (c.kind == L::kCustom) {
            EXPECT_EQ(l.custom().classname(), "Eltwise");
            EXPECT_EQ(l.custom().parameters().at("opType").intvalue(), c.opType);
            EXPECT_THAT(l.custom().description(), HasSubstr("Function"));
        }
    }
}

TEST(CoreMLConverters, GridSampleInnerProductAndNormalization) {
    // The second input is the sampling grid: its 6 by 6 size differs from the picture and its two
    // channels hold one coordinate pair per output pixel.
    const std::vector<ZavaVidTest::NamedShape> grid{{"x", shapeOf(8, 8, 4)}, {"g", shapeOf(6, 6, 2)}};
    P sample;
    sample.set_resize_mode(P::BILINEAR);
    sample.set_padding_type(P::CONSTANT);
    const L g = convertToCoreML(Layer::GridSample, sample, V::CoreMLSpecV2, grid);
    EXPECT_EQ(g.custom().classname(), "GridSample");
    EXPECT_EQ(g.custom().description(), "Grid Sample Function");
    EXPECT_EQ(g.custom().parameters().at("resize").stringvalue(), "bilinear");
    EXPECT_EQ(g.custom().parameters().at("padding").stringvalue(), "constant");
    // Grid sampling is always a custom layer, so it needs at least version 2. The same settings
    // are converted above, which leaves the version as the only cause.
    EXPECT_THAT(failure(Layer::GridSample, sample, V::CoreMLSpecV1, grid),
                HasSubstr("Condition coreMLVersion >= CoreMLVersion::CoreMLSpecV2 should be true"));
    P nearest = sample;
    nearest.set_resize_mode(P::NEAREST_NEIGHBOUR);
    EXPECT_THAT(failure(Layer::GridSample, nearest, V::CoreMLSpecV4, grid),
                HasSubstr("Grid Sample in Core ML custom layer only supports bilinear interpolation"));
    P border = sample;
    // Clearing the field leaves it at its default, which the converter does not accept as constant
    // padding.
    border.clear_padding_type();
    EXPECT_THAT(failure(Layer::GridSample, border, V::CoreMLSpecV4, grid),
                HasSubstr("Grid Sample in Core ML custom layer only supports constant padding"));

    // Fully connected: 3 outputs of 8 inputs (a 2x2x2 picture), k-means weights, a half bias.
    P fc;
    fc.set_num_output(3);
    auto* w = fc.add_blobs();
    dnn::testing::setDims(w, 1, 1, 3, 8);
    // All 24 codes are 1, so every weight must decode to the second centre, 0.75. Weights of 0
    // would mean that the wrong centre was taken.
    dnn::testing::setQuantized(w, std::vector<std::uint8_t>(24, 1), 1.0f, 0);
    fc.set_is_compressed(true);
    fc.set_compression_method(P::KMEANS_COMPRESSION);
    fc.mutable_centers()->add_data(0.0f);
    fc.mutable_centers()->add_data(0.75f);
    auto* b = fc.add_blobs();
    dnn::testing::setDims(b, 1, 3, 1, 1);
    // The weights are compressed but the bias is stored as halves, so the layer's compression
    // settings must not be applied to its second blob.
    dnn::testing::packHalves(b, {1.0f, 2.0f, 3.0f});
    const L ip = convertToCoreML(Layer::InnerProduct, fc, V::CoreMLSpecV3, {{"x", shapeOf(2, 2, 2)}});
    EXPECT_EQ(ip.innerproduct().inputchannels(), 8u);
    EXPECT_EQ(ip.innerproduct().outputchannels(), 3u);
    EXPECT_EQ(floats(ip.innerproduct().weights()), std::vector<float>(24, 0.75f));
    EXPECT_TRUE(ip.innerproduct().hasbias());
    EXPECT_EQ(floats(ip.innerproduct().bias()), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // The declared output count no longer matches the 3 rows of the weight blob, and the converter
    // compares the two before writing.
    fc.set_num_output(4);
    EXPECT_THAT(failure(Layer::InnerProduct, fc, V::CoreMLSpecV3, {{"x", shapeOf(2, 2, 2)}}),
                HasSubstr("Condition numOutputs == static_cast<int>(dnnLayer.num_output()) should be true"));

    // Batch norm is gamma * x + beta; mvn normalises each instance.
    P norm;
    // The first pass adds the scale and the second the bias; the converter tells them apart by
    // this order. The bias values differ in sign so that a swap would show.
    for (const std::vector<float>& values : {std::vector<float>{1.0f, 1.0f}, std::vector<float>{1.0f, -1.0f}}) {
        auto* blob = norm.add_blobs();
        dnn::testing::setDims(blob, 1, 2, 1, 1);
        for (float v : values)
            blob->add_data(v);
    }
    norm.set_mvn_eps(0.01f);
    const auto bn = convertToCoreML(Layer::BatchNorm, norm, V::CoreMLSpecV3, ONE_INPUT).batchnorm();
    // The channel count comes from the scale blob, which has 2 entries, not from the 4 channels of
    // the input.
    EXPECT_EQ(bn.channels(), 2u);
    EXPECT_FALSE(bn.computemeanvar());
    // With mean 0, variance 1 and epsilon 0 the normalisation step leaves x unchanged, so only
    // scale and bias act. The layer's mvn_eps of 0.01 must not leak in here; the mvn conversion
    // below does use it.
    EXPECT_EQ(bn.epsilon(), 0.0f);
    EXPECT_EQ(floats(bn.gamma()), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(floats(bn.beta()), (std::vector<float>{1.0f, -1.0f}));
    EXPECT_EQ(floats(bn.mean()), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(floats(bn.variance()), (std::vector<float>{1.0f, 1.0f}));
    const auto mvn = convertToCoreML(Layer::Mvn, norm, V::CoreMLSpecV3, ONE_INPUT).batchnorm();
    EXPECT_TRUE(mvn.computemeanvar());
    EXPECT_TRUE(mvn.instancenormalization());
    EXPECT_EQ(mvn.epsilon(), 0.01f);
    // Mean and variance are computed from each instance at run time, so no stored values may be
    // written.
    EXPECT_EQ(mvn.mean().floatvalue_size(), 0);
    EXPECT_TRUE(convertToCoreML(Layer::Softmax, P{}, V::CoreMLSpecV3, ONE_INPUT).has_softmax());
    EXPECT_THAT(failure(Layer::BatchNorm, P{}, V::CoreMLSpecV3), HasSubstr("needs a scale and a bias"));
}

TEST(CoreMLConverters, PaddingReductionsAndResizes) {
    P pad;
    pad.set_padding_type(P::SYMMETRIC);
    // Four different amounts make any swap visible. The first border entry is the height (top 1,
    // bottom 2) and the second the width (left 3, right 4).
    pad.set_top_padding(1);
    pad.set_bottom_padding(2);
    pad.set_left_padding(3);
    pad.set_right_padding(4);
    const auto p = convertToCoreML(Layer::Pad, pad, V::CoreMLSpecV3, ONE_INPUT).padding();
    EXPECT_TRUE(p.has_reflection());
    ASSERT_EQ(p.paddingamounts().borderamounts_size(), 2);
    EXPECT_EQ(p.paddingamounts().borderamounts(0).startedgesize(), 1u);
    EXPECT_EQ(p.paddingamounts().borderamounts(0).endedgesize(), 2u);
    EXPECT_EQ(p.paddingamounts().borderamounts(1).startedgesize(), 3u);
    EXPECT_EQ(p.paddingamounts().borderamounts(1).endedgesize(), 4u);
    pad.set_padding_type(P::CONSTANT);
    EXPECT_TRUE(convertToCoreML(Layer::Pad, pad, V::CoreMLSpecV3, ONE_INPUT).padding().has_constant());
    pad.set_padding_type(P::BORDER);
    EXPECT_THAT(failure(Layer::Pad, pad, V::CoreMLSpecV3),
                HasSubstr("Converter only supports CONSTANT, REFLECT and SYMMETRIC padding types"));

    using R = Spec::ReduceLayerParams;
    // The expected layer kind for a reduction, or LAYER_NOT_SET together with part of the refusal
    // message.
    struct Reduction {
        P::ReductionOp op;
        P::ReductionAxis axis;
        V version;
        L::LayerCase kind;
        std::string failure;
    };
    // Reducing over height and width works from version 1, but reducing over the batch depends on
    // the version: a dedicated layer at 4, a custom layer at 3 and a refusal at 1. Argmax is
    // accepted over channels and refused over height and width, and argmin is refused even over
    // channels.
    const Reduction reductions[] = {
        {P::MAX_REDUCTION, P::HW, V::CoreMLSpecV1, L::kReduce, ""},
        {P::ARGMAX_REDUCTION, P::C, V::CoreMLSpecV1, L::kReduce, ""},
        {P::ARGMAX_REDUCTION, P::HW, V::CoreMLSpecV4, L::LAYER_NOT_SET,
         "ARGMAX_REDUCTION && dnnLayer.reduction_axis()"},
        {P::ARGMIN_REDUCTION, P::C, V::CoreMLSpecV4, L::LAYER_NOT_SET, "ARGMIN_REDUCTION should be false"},
        {P::SUM_REDUCTION, P::N, V::CoreMLSpecV4, L::kReduceSum, ""},
        {P::AVG_REDUCTION, P::N, V::CoreMLSpecV4, L::kReduceMean, ""},
        {P::MAX_REDUCTION, P::N, V::CoreMLSpecV4, L::kReduceMax, ""},
        {P::MIN_REDUCTION, P::N, V::CoreMLSpecV4, L::kReduceMin, ""},
        {P::SUM_REDUCTION, P::N, V::CoreMLSpecV3, L::kCustom, ""},
        {P::SUM_REDUCTION, P::N, V::CoreMLSpecV1, L::LAYER_NOT_SET, "No reduce along batch for Core ML 1"},
    };
    for (const Reduction& r : reductions) {
        SCOPED_TRACE(std::to_string(r.op) + " axis " + std::to_string(r.axis));
        P layer;
        layer.set_reduction_operation(r.op);
        layer.set_reduction_axis(r.axis);
        // A batch of 2 gives the reductions along N something to reduce.
        const std::vector<ZavaVidTest::NamedShape> in{{"x", shapeOf(4, 4, 8, 2)}};
        if (r.kind == L::LAYER_NOT_SET) {
            EXPECT_THAT(failure(Layer::Reduce, layer, r.version, in), HasSubstr(r.failure));
            continue;
        }
        // Argmax has a layer type of its own, so its accepted row is converted as ArgMax. Its
        // refused row goes through Reduce above.
        const L l = convertToCoreML(r.op == P::ARGMAX_REDUCTION ? Layer::ArgMax : Layer::Reduce, layer, r.version, in);
        EXPECT_EQ(l.layer_case(), r.kind);
        if (r.kind == L::kReduce && r.op == P::MAX_REDUCTION) {
            EXPECT_EQ(l.reduce().mode(), R::MAX);
            EXPECT_EQ(l.reduce().axis(), R::HW);
        }
        if (r.kind == L::kReduce && r.op == P::ARGMAX_REDUCTION) {
            EXPECT_EQ(l.reduce().mode(), R::ARGMAX);
            EXPECT_EQ(l.reduce().axis(), R::C);
        }
        if (r.kind == L::kReduceSum) {
            // The axis is counted from the end of a five-axis tensor, so -5 is the first axis,
            // where the batch is placed. keepdims leaves the result at the same rank for the
            // layers that follow.
            EXPECT_EQ(std::vector<std::int64_t>(l.reducesum().axes().begin(), l.reducesum().axes().end()),
                      std::vector<std::int64_t>{-5});
            EXPECT_TRUE(l.reducesum().keepdims());
            EXPECT_FALSE(l.reducesum().reduceall());
        }
        if (r.kind == L::kCustom) {
            EXPECT_EQ(l.custom().classname(), "Reduce");
            EXPECT_EQ(l.custom().description(), "Reduce Function");
            EXPECT_EQ(l.custom().parameters().at("opType").intvalue(), 0);
        }
    }

    P resize;
    resize.set_resize_ratio(2.0f);
    resize.set_resize_mode(P::BILINEAR);
    resize.set_align_corners(true);
    // Width and height differ so that their order can be checked: 40 by 30 at ratio 2 gives the
    // target 60, 80, height first.
    const std::vector<ZavaVidTest::NamedShape> in{{"x", shapeOf(40, 30, 4)}};
    const auto aligned = convertToCoreML(Layer::Resize, resize, V::CoreMLSpecV3, in).resizebilinear();
    EXPECT_EQ(std::vector<std::uint64_t>(aligned.targetsize().begin(), aligned.targetsize().end()),
              (std::vector<std::uint64_t>{60, 80}));
    EXPECT_EQ(aligned.mode().samplingmethod(), Spec::SamplingMode::STRICT_ALIGN_ENDPOINTS_MODE);
    // Aligned corners need the resize layer of version 3. The older upsample cannot express them,
    // so version 2 is refused.
    EXPECT_THAT(failure(Layer::Resize, resize, V::CoreMLSpecV2, in),
                HasSubstr("Condition coreMLVersion < CoreMLVersion::CoreMLSpecV3 should be false"));
    resize.set_align_corners(false);
    resize.set_resize_mode(P::NEAREST_NEIGHBOUR);
    // Upsample takes whole factors only, so a ratio within a small tolerance of an integer is
    // rounded: 3.0004 becomes 3. The 1.5 below is too far from any integer and is refused.
    resize.set_resize_ratio(3.0004f);
    const auto up = convertToCoreML(Layer::Resize, resize, V::CoreMLSpecV2, in).upsample();
    EXPECT_EQ(up.mode(), Spec::UpsampleLayerParams::NN);
    EXPECT_EQ(std::vector<std::uint64_t>(up.scalingfactor().begin(), up.scalingfactor().end()),
              (std::vector<std::uint64_t>{3, 3}));
    resize.set_resize_ratio(1.5f);
    EXPECT_THAT(failure(Layer::Resize, resize, V::CoreMLSpecV4, in),
                HasSubstr("Condition fabsf(resizeRatio - integerResizeRatio) < EPS should be true"));

    // Half-pixel sampling has no Core ML upsample form: written as a plain upsample it would
    // sample on a shifted grid.
    resize.set_resize_ratio(2.0f);
    resize.set_resize_mode(P::BILINEAR);
    resize.set_half_pixel_centers(true);
    // Both versions are tried to show that a newer one does not lift the refusal. Ratio and mode
    // would otherwise be acceptable.
    for (V v : {V::CoreMLSpecV2, V::CoreMLSpecV4})
        EXPECT_EQ(failure(Layer::Resize, resize, v, in),
                  "Exception in PKN7ZavaVid15ModelConversion15LayerConversion6ResizeE.ConvertDaridoToCoreML::"
                  "Unsupported resize with half_pixel_centers");

    // A layer without outputs has no shape to size the Core ML layer by.
    resize.set_half_pixel_centers(false);
    resize.set_name("up");
    // The network and the converter are set up by hand so that the layer can be passed with an
    // input and no output. Everything else about the resize is valid again, so the missing output
    // is the only reason to refuse.
    Network::CoreML network;
    network.SetNetworkVersion(V::CoreMLSpecV4);
    L noOutput;
    noOutput.add_input("x");
    LayerConversion::Factory factory;
    const auto converter = factory.Get(Layer::Resize, Backend::DarIDO, Backend::CoreML);
    EXPECT_THAT([&] { converter->ConvertDaridoToCoreML(noOutput, resize, Layer::Resize, network); },
                ::testing::ThrowsMessage<UserVisibleException>(
                    ::testing::StrEq("The model's resize layer 'up' has no output")));
    // The check on outputs comes before anything is written, so the refused layer is left without
    // an upsample.
    EXPECT_FALSE(noOutput.has_upsample());
}

TEST(CoreMLConverters, ShapeManipulationAndUnaryFunctions) {
    const std::vector<ZavaVidTest::NamedShape> two{{"a", shapeOf(4, 4, 8)}, {"b", shapeOf(4, 4, 8)}};
    P concat;
    // Dimension 1 is the channel axis, which the plain concat layer joins in every version. The
    // sequence flag must stay false, or Core ML would join along the sequence axis instead.
    concat.set_concat_dim(1);
    for (V v : {V::CoreMLSpecV1, V::CoreMLSpecV4}) {
        const L l = convertToCoreML(Layer::Concat, concat, v, two);
        EXPECT_TRUE(l.has_concat());
        EXPECT_FALSE(l.concat().sequenceconcat());
    }
    // Dimension 0 is the batch. It is refused at version 1, needs a custom layer at version 3, and
    // at version 4 becomes axis -5, the first of five.
    concat.set_concat_dim(0);
    EXPECT_THAT(failure(Layer::Concat, concat, V::CoreMLSpecV1, two),
                HasSubstr("Condition coreMLVersion < CoreMLVersion::CoreMLSpecV2 should be false"));
    EXPECT_EQ(convertToCoreML(Layer::Concat, concat, V::CoreMLSpecV3, two).custom().classname(), "Concat");
    EXPECT_EQ(convertToCoreML(Layer::Concat, concat, V::CoreMLSpecV4, two).concatnd().axis(), -5);

    EXPECT_EQ(convertToCoreML(Layer::Flat, P{}, V::CoreMLSpecV3, ONE_INPUT).flatten().mode(),
              Spec::FlattenLayerParams::CHANNEL_FIRST);
    P reshape;
    // Five entries go in and four come out: one of the leading ones is dropped, leaving 1, 4, 8, 8
    // with the same 256 elements.
    for (std::uint32_t d : {1u, 1u, 4u, 8u, 8u})
        reshape.add_reshape_dimensions_nchw(d);
    const auto r = convertToCoreML(Layer::Reshape, reshape, V::CoreMLSpecV3, {{"x", shapeOf(4, 8, 8)}}).reshape();
    EXPECT_EQ(std::vector<std::int64_t>(r.targetshape().begin(), r.targetshape().end()),
              (std::vector<std::int64_t>{1, 4, 8, 8}));
    // The older target form is copied as it is, when it has 3 or 4 entries.
    P badReshape;
    for (std::uint32_t d : {1u, 2u, 1u, 1u})
        badReshape.add_reshape_dimensions_nchw(d);
    // Both target forms are now present with different entry counts; the result 2, 1, 1 shows that
    // this list was used.
    for (std::uint32_t d : {2u, 1u, 1u})
        badReshape.add_dims(d);
    const auto old = convertToCoreML(Layer::Reshape, badReshape, V::CoreMLSpecV3, {{"x", shapeOf(1, 1, 2)}}).reshape();
    EXPECT_EQ(std::vector<std::int64_t>(old.targetshape().begin(), old.targetshape().end()),
              (std::vector<std::int64_t>{2, 1, 1}));
    // Two more ones bring the list to five entries. The element count is still 2, so the length
    // alone causes the refusal.
    badReshape.add_dims(1);
    badReshape.add_dims(1);
    EXPECT_THAT(failure(Layer::Reshape, badReshape, V::CoreMLSpecV3, {{"x", shapeOf(1, 1, 2)}}),
                HasSubstr("Condition dnnLayer.dims_size() == 3 || dnnLayer.dims_size() == 4 should be true"));

    P permute;
    // Output axis i takes input axis axis[i]. The order 0, 3, 1, 2 keeps the first axis and moves
    // the last, the channels of an HWC picture, ahead of height and width.
    permute.set_permute_type(P::HWCToNative);
    const auto pm = convertToCoreML(Layer::Permute, permute, V::CoreMLSpecV3, ONE_INPUT).permute();
    EXPECT_EQ(std::vector<std::uint64_t>(pm.axis().begin(), pm.axis().end()), (std::vector<std::uint64_t>{0, 3, 1, 2}));

    P slice;
    // The two points are the start and the end of one range of channels, so 1 and 3 select
    // channels 1 and 2.
    slice.add_slice_point(1);
    slice.add_slice_point(3);
    const auto s = convertToCoreML(Layer::SliceRange, slice, V::CoreMLSpecV3, ONE_INPUT).slice();
    EXPECT_EQ(s.startindex(), 1);
    EXPECT_EQ(s.endindex(), 3);
    EXPECT_EQ(s.stride(), 1u);
    EXPECT_EQ(s.axis(), Spec::SliceLayerParams::CHANNEL_AXIS);
    P split;
    // A Slice layer is refused even at the newest version used here; only the range form above has
    // a converter.
    split.add_slice_point(2);
    EXPECT_THAT(failure(Layer::Slice, split, V::CoreMLSpecV4), HasSubstr("Layer type not supported"));

    using U = Spec::UnaryFunctionLayerParams;
    P unary;
    // Both parameters are set for every function, so the checks also show which ones ignore them:
    // alpha reaches only Power and Threshold, epsilon only Rsqrt and Inverse, and the others must
    // keep 0.
    unary.set_alpha(3.0f);
    unary.set_epsilon(1e-3f);
    const std::pair<Layer::Type, U::Operation> unaries[] = {
        {Layer::Sqrt, U::SQRT},       {Layer::Rsqrt, U::RSQRT},
        {Layer::Inverse, U::INVERSE}, {Layer::Power, U::POWER},
        {Layer::Exp, U::EXP},         {Layer::Log, U::LOG},
        {Layer::Abs, U::ABS},         {Layer::Threshold, U::THRESHOLD}};
    for (const auto& [type, op] : unaries) {
        const U u = convertToCoreML(type, unary, V::CoreMLSpecV3, ONE_INPUT).unary();
        EXPECT_EQ(u.type(), op);
        EXPECT_EQ(u.alpha(), type == Layer::Power || type == Layer::Threshold ? 3.0f : 0.0f) << type;
        EXPECT_EQ(u.epsilon(), type == Layer::Rsqrt || type == Layer::Inverse ? 1e-3f : 0.0f) << type;
    }
    EXPECT_TRUE(convertToCoreML(Layer::Sin, P{}, V::CoreMLSpecV4, ONE_INPUT).has_sin());
    EXPECT_TRUE(convertToCoreML(Layer::Cos, P{}, V::CoreMLSpecV4, ONE_INPUT).has_cos());
    // Sine and cosine have layers of their own from version 4 on and no custom fallback, so
    // version 3 is refused.
    EXPECT_THAT(failure(Layer::Sin, P{}, V::CoreMLSpecV3),
                HasSubstr("Condition coreMLVersion < CoreMLVersion::CoreMLSpecV4 should be false"));
}

// An engine layer may name fewer tops than its inferred shapes; the extra
// shapes have no tensor to belong to and are dropped.
TEST(CoreMLConverters, OutputShapesStopAtTheLayersTops) {
    auto coreML = std::make_unique<Network::CoreML>();
    coreML->SetNetworkVersion(V::CoreMLSpecV4);
    coreML->SetShape("x", shapeOf(8, 8, 4));
    auto connection = std::make_unique<protobuf_dnn::LayerConnection>();
    // The connection names an input but no top, so the inferred output shape has no name to be
    // stored under.
    connection->add_bottom("x");
    // Taken before the pointer is moved. Moving a unique_ptr leaves the object where it is, so the
    // reference stays valid while `written` owns the network, and it still offers the Core ML
    // interface that the base pointer hides.
    const auto& network = *coreML;
    const std::unique_ptr<Network::Network> written = std::move(coreML);
    LayerConversion::Factory factory;
    auto layer = ProtoLayer::TransferProto(Layer::Relu, Backend::DarIDO, std::move(connection));
    const auto converted = factory.Get(Layer::Relu, Backend::DarIDO, Backend::CoreML)
                               ->Convert(*layer, Backend::CoreML, written, std::unique_ptr<Network::Network>{});
    const auto* l = static_cast<ProtoLayer&>(*converted).GetProtoConst<Spec::NeuralNetworkLayer>();
    // Stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->output_size(), 0);
    // Only the input "x" set above may be recorded. A second entry would mean that the unnamed
    // output shape had been stored.
    EXPECT_EQ(network.GetNumShapes(), 1u);
}
