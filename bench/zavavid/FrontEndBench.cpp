// The inference front end against the raw work beneath it, interleaved in one
// run (see PairedRatio.h): a CPU back-end prediction against the engine's own
// runBuffer on the same model (the facade's overhead), NHWC to NCHW against
// cv::transpose, preprocessing against cv::subtract + cv::multiply, and
// unscrambling against a memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "dnn/Dnn.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ObfuscationUtils.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ZavaVidImplBase.h"

namespace {

using BenchSupport::runPaired;
using BenchSupport::secondsOf;

constexpr int W = 64, H = 64, C = 3;

std::vector<float> filled(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i % 23) / 23.0f;
    return v;
}

// conv (3x3, 8 outputs, pad 1) -> relu, weights all 0.125 in halves.
std::string modelBytes() {
    protobuf_dnn::NetParameter net;
    net.add_input_name("data");
    for (int d : {1, C, H, W})
        net.add_input_dim(d);
    auto* c = net.add_layers();
    c->add_bottom("data");
    c->add_top("conv1");
    auto* conv = c->mutable_layer();
    conv->set_name("conv1");
    conv->set_type("conv");
    conv->set_num_output(8);
    conv->set_kernelsize(3);
    conv->set_pad(1);
    auto* w = conv->add_blobs();
    w->set_num(8);
    w->set_channels(C);
    w->set_height(3);
    w->set_width(3);
    for (int i = 0; i < (8 * C * 9 + 1) / 2; ++i) {
        const std::uint32_t word = 0x30003000u;
        float slot;
        std::memcpy(&slot, &word, 4);
        w->add_data(slot);
    }
    auto* r = net.add_layers();
    r->add_bottom("conv1");
    r->add_top("relu1");
    r->mutable_layer()->set_name("relu1");
    r->mutable_layer()->set_type("relu");
    return net.SerializeAsString();
}

void BM_PredictVersusRunBuffer(benchmark::State& state) {
    const std::string bytes = modelBytes();
    std::vector<float> image = filled(W * H * C);
    ZavaVid::ZavaVid facade;
    std::istringstream s1(bytes);
    facade.LoadModel(s1, ZavaVid::Backend::DarIDO, "data", {"relu1"});
    dnn::Dnn raw;
    std::istringstream s2(bytes);
    raw.new_dnn_from_stream(s2);
    raw.setAllConvNode4Caffe();
    ZavaVid::Tensor t =
        ZavaVid::Tensor::Wrap({W, H, C, 1}, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, image.data());
    runPaired(
        state, [&] { return secondsOf([&] { benchmark::DoNotOptimize(facade.Predict(t, true)); }); },
        [&] {
            return secondsOf([&] {
                auto in = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, image.data(), false);
                std::shared_ptr<dnn::Buffer> out;
                raw.runBuffer(in, &out);
                benchmark::DoNotOptimize(out);
            });
        });
}

void BM_LayoutVersusTranspose(benchmark::State& state) {
    auto guard = ZavaVid::Tensor::CreatePoolGuard();
    std::vector<float> image = filled(W * H * C);
    ZavaVid::Tensor t =
        ZavaVid::Tensor::Wrap({W, H, C, 1}, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, image.data());
    cv::Mat pixels(W * H, C, CV_32F, image.data()), planes;
    runPaired(
        state,
        [&] {
            return secondsOf([&] {
                benchmark::DoNotOptimize(
                    ZavaVid::Tensor::ConvertToFormat(t, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NCHW}));
            });
        },
        [&] { return secondsOf([&] { cv::transpose(pixels, planes); }); });
}

class Preprocessor : public ZavaVid::ZavaVidImplBase {
public:
    explicit Preprocessor(const ZavaVid::Options& o)
        : ZavaVidImplBase(o, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}) {}
    ZavaVid::TensorMap Predict(ZavaVid::TensorMap& m, bool) override { return m; }
};

void BM_PreprocessVersusSubtractMultiply(benchmark::State& state) {
    ZavaVid::Options o;
    o.mean = {0.5f, 0.4f, 0.3f};
    o.scale = 0.5f;
    o.enableMeanSubtraction = o.enableScale = true;
    Preprocessor backend(o);
    std::vector<float> image = filled(W * H * C), work = image;
    ZavaVid::Tensor t =
        ZavaVid::Tensor::Wrap({W, H, C, 1}, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, work.data());
    cv::Mat m(H, W, CV_32FC3, image.data()), out;
    runPaired(
        state,
        [&] {
            return secondsOf([&] {
                bool inPlace = true;
                benchmark::DoNotOptimize(backend.Preprocess(t, inPlace));
            });
        },
        [&] {
            return secondsOf([&] {
                cv::subtract(m, cv::Scalar(0.5, 0.4, 0.3), out);
                cv::multiply(out, cv::Scalar::all(0.5), out);
            });
        });
}

void BM_UnscrambleVersusMemcpy(benchmark::State& state) {
    const std::string bytes(1 << 20, 'x');
    std::string copy(bytes.size(), '\0');
    runPaired(
        state,
        [&] {
            std::istringstream in(bytes);
            std::ostringstream out;
            return secondsOf([&] { ZavaVid::ObfuscationUtils::Deobfuscate(in, out); });
        },
        [&] { return secondsOf([&] { std::memcpy(copy.data(), bytes.data(), bytes.size()); }); });
    benchmark::DoNotOptimize(copy);
}

}  // namespace

BENCHMARK(BM_PredictVersusRunBuffer)->UseManualTime();
BENCHMARK(BM_LayoutVersusTranspose)->UseManualTime();
BENCHMARK(BM_PreprocessVersusSubtractMultiply)->UseManualTime();
BENCHMARK(BM_UnscrambleVersusMemcpy)->UseManualTime();
