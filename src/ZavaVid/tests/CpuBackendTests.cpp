/*
 * Runs the small conv-relu-fc network through the facade, or straight through the CPU backend, and
 * checks values, shapes, buffer sharing, logging and exact exception texts. Models arrive as bytes
 * in a stream; Predict then takes a tensor wrapped around a local vector and returns a map from
 * output name to tensor. The helpers turn tensors into vectors and exceptions into strings so that
 * both compare directly. The logger and the backend support table are shared by the whole process,
 * so a test that changes them puts them back before it ends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Models.h"
#include "dnn/Dnn.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ZavaVidImplCPU.h"

using namespace ZavaVid;
using ZavaVidTest::plainBytes;
using ZavaVidTest::scrambledBytes;
using ZavaVidTest::smallNet;

namespace {
const TensorFormat F32_NHWC{Float32, NHWC};
// Width, height, channels, batch: 2 * 2 * 2 * 1 = 8 floats, the length of input(), stored pixel by
// pixel as channel pairs.
const TensorShape INPUT_SHAPE{2, 2, 2, 1};

// The negative values tell conv1 from relu1: a relu would turn them into 0, so an expected -3 or
// -12 shows that the tensor was taken before it.
std::vector<float> input() { return {1, 2, -3, 4, 5, -6, 7, 8}; }

// The stream dies when this returns, so the model must be able to predict without going back to
// it.
std::unique_ptr<::ZavaVid::ZavaVid> loaded(const std::string& bytes, std::vector<std::string> outputs,
                                           Options options = {}) {
    auto model = std::make_unique<::ZavaVid::ZavaVid>(options);
    std::istringstream stream(bytes);
    model->LoadModel(stream, Backend::DarIDO, "data", outputs);
    return model;
}

// Copies the floats out, so a result can be kept while the tensor's memory changes. The cast
// presumes Float32 data without gaps; the count is the product of the shape, 1 * 1 * 3 * 1 = 3 for
// fc.
std::vector<float> values(const Tensor& t) {
    const auto* p = reinterpret_cast<const float*>(t.GetData());
    const auto& s = t.GetShape();
    return std::vector<float>(p, p + s.width * s.height * s.channels * s.batch);
}

std::string expectMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Ordinary text instead of a failure, so a call that does not throw shows up as a mismatch in
    // the caller's comparison.
    return "no exception";
}
}  // namespace

TEST(ZavaVidCpuBackend, NamedOutputsShapesAndScrambledEqualsPlain) {
    const std::string plain = plainBytes(smallNet());
    std::vector<float> data = input();
    std::vector<std::vector<float>> results;
    for (const std::string& bytes : {plain, scrambledBytes(plain)}) {
        auto model = loaded(bytes, {"conv1", "fc"});
        Tensor t = Tensor::Wrap(INPUT_SHAPE, F32_NHWC, data.data());
        // Both rounds read the same vector, so a first round that changed its input in place would
        // break the conv1 values of the second.
        TensorMap out = model->Predict(t, true);
        ASSERT_EQ(out.size(), 2u);
        // Each pixel (x0, x1) becomes (x0, 2 * x1): (1, 2) gives (1, 4) and (5, -6) gives (5,
        // -12).
        EXPECT_EQ(values(out.at("conv1")), (std::vector<float>{1, 4, -3, 8, 5, -12, 7, 16}));
        EXPECT_EQ(out.at("conv1").GetShape(), (TensorShape{2, 2, 2, 1}));
        EXPECT_EQ(out.at("fc").GetShape(), (TensorShape{1, 1, 3, 1}));
        // The fc weights are seeded numbers, so the two loads are compared with each other and not
        // with literals.
        results.push_back(values(out.at("fc")));
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST(ZavaVidCpuBackend, NoCopiesAndOutputsOutliveTheFacade) {
    std::vector<float> data = input();
    Tensor t = Tensor::Wrap(INPUT_SHAPE, F32_NHWC, data.data());
    TensorMap out;
    {
        auto model = loaded(plainBytes(smallNet()), {"fc"});
        out = model->Predict(t, true);
    }
    // The model is already destroyed here, so this read needs an output that keeps its own memory
    // alive.
    const std::vector<float> before = values(out.at("fc"));
    // Assigning the same number of elements reuses the vector's buffer, so the 100s land at the
    // address given to Wrap and an output still pointing there would change.
    data.assign(data.size(), 100.0f);
    EXPECT_EQ(values(out.at("fc")), before) << "outputs do not alias the input and stay valid";
}

TEST(ZavaVidCpuBackend, BufferOverTheInputWhenInPlaceElseACopy) {
    std::vector<float> data = input();
    Tensor t = Tensor::Wrap(INPUT_SHAPE, F32_NHWC, data.data());
    // No model is loaded: the buffer conversion already works on a freshly constructed backend.
    ZavaVidImplCPU backend{Options{}};
    EXPECT_EQ(backend.dnnBufferFromTensor(t, true)->as<unsigned char>(), t.GetData());
    auto copy = backend.dnnBufferFromTensor(t, false);
    EXPECT_NE(copy->as<unsigned char>(), t.GetData());
    // The engine's order puts the batch first, while TensorShape puts it last.
    EXPECT_EQ(copy->dims, (dnn::Dimensions{1, 2, 2, 2}));
}

TEST(ZavaVidCpuBackend, OutputShapesFromEngineDimensions) {
    struct Case {
        dnn::Dimensions dims;
        TensorShape shape;
    };
    // Four dimensions are read as batch, height, width, channels, so (2, 3, 4, 5) becomes width 4,
    // height 3, channels 5, batch 2. With one dimension the 9 is the batch, and axes that are
    // absent count as 1.
    const Case cases[] = {
        {dnn::Dimensions{5, 7}, TensorShape{1, 7, 1, 5}},  // (N, K): batch N, height K
        {dnn::Dimensions{2, 3, 4, 5}, TensorShape{4, 3, 5, 2}},
        {dnn::Dimensions{9}, TensorShape{1, 1, 1, 9}},
        {dnn::Dimensions{}, TensorShape{1, 1, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZavaVidImplCPU::ShapeOfBuffer(c.dims), c.shape) << c.dims.rank;
}

TEST(ZavaVidCpuBackend, OneUnknownOutputNameGetsTheLastLayer) {
    std::vector<float> data = input();
    Tensor t = Tensor::Wrap(INPUT_SHAPE, F32_NHWC, data.data());
    auto byName = loaded(plainBytes(smallNet()), {"fc"})->Predict(t, true);
    // Loading accepts a name the network does not have; the name is resolved in Predict. The load
    // also comes before the callback is set, so its messages are not counted.
    auto unknownName = loaded(plainBytes(smallNet()), {"scores"});
    std::vector<std::string> logged;
    // Errors are off by default; they are enabled here so that an empty list also rules out an
    // error line.
    Logger::setLogLevel(LogLevel::ERROR | LogLevel::WARNING | LogLevel::INFO);
    Logger::setLogCallback(
        [&logged](unsigned, const char*, const char*, unsigned, const std::string& m) { logged.push_back(m); });
    auto unknown = unknownName->Predict(t, true);
    // The callback refers to a local vector and must be gone before that vector is. The mask 6 is
    // warnings plus info, the default.
    Logger::setLogCallback({});
    Logger::setLogLevel(6);
    // The result is filed under the name that was asked for, not under the name of the layer that
    // supplied it.
    ASSERT_EQ(unknown.count("scores"), 1u);
    EXPECT_EQ(values(unknown.at("scores")), values(byName.at("fc")));
    EXPECT_TRUE(logged.empty()) << "the last layer stands in silently, frame after frame";

    // The fallback holds for a single requested output. With two names an unknown one makes
    // Predict throw, although the load succeeded; rfind(..., 0) == 0 means "starts with".
    auto model = loaded(plainBytes(smallNet()), {"fc", "scores"});
    EXPECT_EQ(
        expectMessage([&] { model->Predict(t, true); }).rfind("Exception in PN7ZavaVid14ZavaVidImplCPUE.Predict::", 0),
        0u);
}

TEST(ZavaVidCpuBackend, LoadAndPredictFailuresWordForWord) {
    EXPECT_EQ(expectMessage([] {
                  ::ZavaVid::ZavaVid model;
                  model.LoadModel("/nonexistent/model.dnn", Backend::DarIDO, "data", {"fc"});
              }),
              "Exception in PN7ZavaVid14ZavaVidImplCPUE.LoadModel::St13runtime_error::Dnn::new_dnn_from_proto(): "
              "Failed to parse netParameter");

    ZavaVidImplCPU backend{Options{}};
    // An empty stream is an empty network, refused by the engine's own rule.
    std::istringstream empty;
    // Just the engine's part of the text is matched, wherever it stands in the message.
    EXPECT_NE(expectMessage([&] {
                  backend.LoadModel(empty, ModelParams({"data"}, {"fc"}));
              }).find("new_dnn_from_proto(): should have at least 4 input_dim"),
              std::string::npos);
    std::istringstream stream(plainBytes(smallNet()));
    // Neither name is the network's own "data", yet the load goes through; the two names matter
    // for the calls below.
    backend.LoadModel(stream, ModelParams({"a", "b"}, {"fc"}));
    TensorMap none;
    EXPECT_EQ(expectMessage([&] { backend.Predict(none, true); }),
              "Exception in PN7ZavaVid14ZavaVidImplCPUE.Predict::Condition tensorMap.empty() should be false");
    std::vector<float> a = input(), b = input();
    // The tensors differ only in name, data vector and layout, so the NCHW one is what trips the
    // format check.
    TensorMap two{{"a", Tensor::Wrap(INPUT_SHAPE, F32_NHWC, a.data())},
                  {"b", Tensor::Wrap(INPUT_SHAPE, TensorFormat{Float32, NCHW}, b.data())}};
    EXPECT_EQ(expectMessage([&] { backend.Predict(two, true); }),
              "Exception in PN7ZavaVid14ZavaVidImplCPUE.Predict::Condition tensor.GetFormat() != m_internalFormat "
              "should be false");
}

TEST(ZavaVidFacade, BackendSelection) {
    struct Case {
        std::uint32_t type;
        const char* message;
    };
    // A null message marks the accepted value. 3 combines two bits and gets a text of its own,
    // unlike the single values that are refused.
    const Case cases[] = {
        {1, nullptr},
        {0, "Backend not supported"},
        {2, "Backend not supported"},
        {32, "Backend not supported"},
        {64, "Backend not supported"},
        {3, "Backend '3' is not supported for inference."},
    };
    for (const Case& c : cases) {
        ::ZavaVid::ZavaVid model;
        const auto type = static_cast<Backend::Type>(c.type);
        if (!c.message) {
            model.SetBackend(type);
            EXPECT_EQ(model.GetBackend(), Backend::DarIDO);
            EXPECT_EQ(model.GetInternalTensorFormat(), F32_NHWC);
            continue;
        }
        EXPECT_EQ(expectMessage([&] { model.SetBackend(type); }),
                  std::string("Exception in PN7ZavaVid7ZavaVidE.SetBackend::") + c.message)
            << c.type;
        // A refused SetBackend leaves the model as it was, without a backend.
        EXPECT_EQ(model.GetBackend(), 0u);
    }
    EXPECT_FALSE(DoesSupportCoreML());
    // This changes the shared support table. Value 3 must stay refused even with CoreML switched
    // on.
    Backend::GetInstance().UpdateSupport(Backend::CoreML, true);
    {
        ::ZavaVid::ZavaVid model;
        EXPECT_EQ(expectMessage([&] { model.SetBackend(static_cast<Backend::Type>(3)); }),
                  "Exception in PN7ZavaVid7ZavaVidE.SetBackend::Backend '3' is not supported for inference.");
    }
    // Back to the state checked above; otherwise later tests in the same process would see CoreML
    // as supported.
    Backend::GetInstance().UpdateSupport(Backend::CoreML, false);
    EXPECT_EQ(Backend::ToString(Backend::ONNX), "Unknown");
    EXPECT_EQ(Backend::ToString(static_cast<Backend::Type>(3)), "Unknown");
    EXPECT_EQ(Backend::ToString(Backend::HEXAGON), "HEXAGON");
    for (std::uint32_t t : {2u, 8u, 16u})
        EXPECT_TRUE(DoesSupportModelConversion(static_cast<Backend::Type>(t)));
    // 3 contains the bit of the convertible value 2 and is still refused, so the whole value
    // counts and not its bits.
    for (std::uint32_t t : {0u, 1u, 3u, 4u, 32u})
        EXPECT_FALSE(DoesSupportModelConversion(static_cast<Backend::Type>(t)));
    std::istringstream s;
    EXPECT_EQ(expectMessage([&] { CompileModelFromDarido(s, {}, Backend::HEXAGON, "/tmp"); }),
              "Exception in ZavaVid.CompileModelFromDarido::Unspported backend for conversion");
    // No backend was set, so there is no implementation to ask. The K in PKN comes from the method
    // being const.
    EXPECT_EQ(expectMessage([] { ::ZavaVid::ZavaVid().GetInternalTensorFormat(); }),
              "Exception in PKN7ZavaVid7ZavaVidE.GetInternalTensorFormat::Condition m_impl == nullptr should be false");
}

TEST(ZavaVidFacade, NormalisationNeedsOneInputAndReloadReplacesTheModel) {
    Options scaled;
    scaled.enableScale = true;
    ::ZavaVid::ZavaVid model(scaled);
    std::istringstream stream(plainBytes(smallNet()));
    EXPECT_EQ(expectMessage([&] {
                  model.LoadModel(stream, Backend::DarIDO, std::vector<std::string>{"a", "b"}, {"fc"});
              }),
              "Exception in PN7ZavaVid7ZavaVidE.LoadModel::Condition modelParams.m_modelInputs.size() > 1 && "
              "(m_options.enableScale || m_options.enableMeanSubtraction) should be false");
    // The check runs before a backend is chosen, so the failed load leaves the model unset and
    // usable for the next load.
    EXPECT_EQ(model.GetBackend(), 0u);

    // Scale 0.5 halves the input, so conv1 halves too; a reload starts fresh.
    Options half;
    half.enableScale = true;
    half.scale = 0.5f;
    // Options are set before the load that is to use them.
    model.SetOptions(half);
    std::istringstream again(plainBytes(smallNet()));
    model.LoadModel(again, Backend::DarIDO, "data", {"conv1"});
    std::vector<float> data = input();
    Tensor t = Tensor::Wrap(INPUT_SHAPE, F32_NHWC, data.data());
    // Pixel (5, -6) is scaled to (2.5, -3), and conv1 doubles the second channel: (2.5, -6).
    EXPECT_EQ(values(model.Predict(t, false).at("conv1")), (std::vector<float>{0.5f, 2, -1.5f, 4, 2.5f, -6, 3.5f, 8}));
    // With the in-place flag off, scaling must work on a copy and leave the caller's values alone.
    EXPECT_EQ(data, input());

    std::istringstream third(plainBytes(smallNet()));
    model.LoadModel(third, Backend::DarIDO, "data", {"fc"});
    TensorMap out = model.Predict(t, false);
    // One entry means that conv1, requested by the previous load, is no longer among the outputs.
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out.count("fc"), 1u);
}

TEST(ZavaVidFacade, ModelParamsCompleteness) {
    ModelParams p;
    EXPECT_FALSE(p.AreInputsComplete());
    p.m_modelInputs = {{"", {1, 1, 1, 1}}};
    EXPECT_FALSE(p.AreInputsComplete());
    p.m_modelInputs = {{"x", {0, 0, 0, 0}}};
    EXPECT_FALSE(p.AreInputsComplete());
    // One nonzero dimension is enough for a shape to count as given; with all four at zero it does
    // not.
    p.m_modelInputs = {{"x", {0, 0, 0, 1}}};
    EXPECT_TRUE(p.AreInputsComplete());
    // An output needs no shape, since its size follows from the network.
    EXPECT_TRUE(ModelParams({}, {"y"}).AreOutputsComplete());
    EXPECT_FALSE(ModelParams({}, {""}).AreOutputsComplete());
}
