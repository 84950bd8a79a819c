// The layer kinds beyond convolution, pooling and element-wise arithmetic
// against the library call or expression that does the same work, on the
// same shapes in one interleaved run: depthwise convolution (float and 8-bit),
// deconvolution and bilinear resize against XNNPACK; batch and layer
// normalisation and a reduction against Eigen; the recurrent step against its
// two cblas_sgemm products. The rows against Eigen run a second time (argument 1)
// with the platform's vector loops below AVX-512.

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <xnnpack.h>

#include <Eigen/Core>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dnn/NodeBench.h"
#include "bench/support/PairedRatio.h"

namespace {

using BenchSupport::runPaired;
using BenchSupport::secondsOf;
using DnnBench::filled;
using DnnBench::Node;
using DnnBench::packHalves;
using Layer = protobuf_dnn::LayerParameter;

// Each row describes a layer in memory, turns it into an engine node and times it in alternation
// with a peer on the same input. The XNNPACK peers have creation and setup done beforehand and
// time only the run. The Eigen peers view the input vector in place as a matrix with one row per
// pixel and one column per channel, and time the evaluation of an expression. The recurrent peer
// loops over the time steps itself. Sizes, weights and quantisation are given separately to node
// and peer and have to be changed together.
constexpr int H = 56, W = 56, C = 32;

// Used on both create and setup, so a bad shape stops the row before an operator that is not ready
// gets timed.
void check(xnn_status status) {
    if (status != xnn_status_success)
        throw std::runtime_error("XNNPACK refused the benchmark operator");
}

// Hands over the vector's raw pointer, so the vector must outlive the buffer and not be resized.
// The non-const reference keeps temporaries from being passed.
std::shared_ptr<dnn::Buffer> borrowed(const dnn::Dimensions& dims, std::vector<float>& values) {
    return std::make_shared<dnn::Buffer>(dims, values.data(), false);
}

void BM_DepthwiseConv3x3VersusXnnpack(benchmark::State& state) {
    dnn::initXNNPACK();
    Layer l;
    l.set_type("depthconv");
    l.set_kernelsize(3);
    l.set_pad(1);
    auto* w = l.add_blobs();
    // One single-channel 3x3 filter per channel: 32 * 9 = 288 weights, packed into 144 float
    // slots.
    w->set_num(C);
    w->set_channels(1);
    w->set_height(3);
    w->set_width(3);
    packHalves(w, C * 9);
    Node node(l);
    std::vector<float> image = filled(H * W * C, 0.01f), kernel(C * 9, 0.125f), out(H * W * C);
    auto input = borrowed(dnn::Dimensions{1, H, W, C}, image);
    xnn_operator_t op = nullptr;
    // Depthwise is expressed as 32 groups with one channel in and one out. The flag changes the
    // kernel layout XNNPACK expects; as all weights are 0.125, the order makes no difference here.
    // The null pointer means no bias.
    check(xnn_create_convolution2d_nhwc_f32(1, 1, 1, 1, 3, 3, 1, 1, 1, 1, C, 1, 1, C, C, kernel.data(), nullptr,
                                            -INFINITY, INFINITY, XNN_FLAG_DEPTHWISE_CONVOLUTION, &op));
    check(xnn_setup_convolution2d_nhwc_f32(op, 1, H, W, image.data(), out.data(), nullptr));
    runPaired(
        state, [&] { return node.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

void BM_QuantisedDepthwiseVersusXnnpack(benchmark::State& state) {
    dnn::initXNNPACK();
    Layer l;
    l.set_type("depthconv");
    l.set_kernelsize(3);
    l.set_pad(1);
    l.set_is_compressed(true);
    l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    l.set_output_scale(0.5f);
    l.set_output_zero_point(128);
    auto* w = l.add_blobs();
    w->set_num(C);
    w->set_channels(1);
    w->set_height(3);
    w->set_width(3);
    const std::string kernel(static_cast<std::size_t>(C * 9), '\x82');
    w->set_quantized_data(kernel);
    w->set_scale(0.01f);
    w->set_zero_point(128);
    Node node(l);
    // In the peer, nine products of 0.24 * 0.02 sum to 0.0432; over the output scale 0.5 that is
    // 0.09 of a step, so the outputs round to the zero point 128. Inputs or scales must change if
    // this row is to show varied values.
    std::vector<std::uint8_t> image(H * W * C, 140), out(H * W * C);
    // Built directly because the helper above takes only float vectors.
    auto input = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, image.data(), false);
    input->scale = 0.02f;
    input->zeroPoint = 128;
    std::vector<std::int32_t> bias(C, 0);
    xnn_operator_t op = nullptr;
    check(xnn_create_convolution2d_nhwc_qu8(1, 1, 1, 1, 3, 3, 1, 1, 1, 1, C, 1, 1, C, C, 128, 0.02f, 128, 0.01f,
                                            reinterpret_cast<const std::uint8_t*>(kernel.data()), bias.data(), 128,
                                            0.5f, 0, 255, 0, &op));
    check(xnn_setup_convolution2d_nhwc_qu8(op, 1, H, W, image.data(), out.data(), nullptr));
    runPaired(
        state, [&] { return node.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

void BM_DeconvVersusXnnpack(benchmark::State& state) {
    dnn::initXNNPACK();
    // Output size is (28 - 1) * 2 - 2 * 1 + 4 = 56 per side, exactly double, which is why the
    // output holds 4 * h * w * o floats.
    constexpr int h = 28, w = 28, c = 16, o = 16, k = 4;
    Layer l;
    l.set_type("deconv");
    l.set_num_output(o);
    l.set_kernelsize(k);
    l.set_stride(2);
    l.set_pad(1);
    auto* b = l.add_blobs();
    // Input channels come first in this blob, unlike the convolution blobs. With c and o both 16 a
    // swap would go unnoticed, so take care when making them differ.
    b->set_num(c);
    b->set_channels(o);
    b->set_height(k);
    b->set_width(k);
    packHalves(b, c * o * k * k);
    Node node(l);
    std::vector<float> image = filled(h * w * c, 0.01f), kernel(o * k * k * c, 0.125f), out(4 * h * w * o);
    auto input = borrowed(dnn::Dimensions{1, h, w, c}, image);
    xnn_operator_t op = nullptr;
    check(xnn_create_deconvolution2d_nhwc_f32(1, 1, 1, 1, k, k, 2, 2, 1, 1, 1, c, o, c, o, kernel.data(), nullptr,
                                              -INFINITY, INFINITY, 0, &op));
    // The two zeros are the extra output rows and columns; any other value would make the result
    // larger than the buffer.
    check(xnn_setup_deconvolution2d_nhwc_f32(op, 1, h, w, 0, 0, image.data(), out.data(), nullptr));
    runPaired(
        state, [&] { return node.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

void BM_BilinearResizeVersusXnnpack(benchmark::State& state) {
    dnn::initXNNPACK();
    Layer l;
    l.set_type("resize");
    l.set_resize_ratio(2.0f);
    Node node(l);
    std::vector<float> image = filled(H * W * C, 0.01f), out(4 * H * W * C);
    auto input = borrowed(dnn::Dimensions{1, H, W, C}, image);
    xnn_operator_t op = nullptr;
    // Legacy mode maps an output position to input by plain division, without a half-pixel shift:
    // at ratio 2, output column 1 samples input column 0.5.
    check(xnn_create_resize_bilinear2d_nhwc_f32(C, C, C, XNN_FLAG_TENSORFLOW_LEGACY_MODE, &op));
    check(xnn_setup_resize_bilinear2d_nhwc_f32(op, 1, H, W, 2 * H, 2 * W, image.data(), out.data(), nullptr));
    runPaired(
        state, [&] { return node.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

void BM_BatchNormVersusEigen(benchmark::State& state) {
    const DnnBench::VectorPath path(state);
    state.SetLabel(path.note());
    Layer l;
    l.set_type("batchnorm");
    const std::vector<float> scale = filled(C, 0.1f), shift = filled(C, 0.05f);
    // Blob order matters: scale first, then shift. These go in as plain floats, not packed halves.
    for (const auto* values : {&scale, &shift}) {
        auto* b = l.add_blobs();
        for (float v : *values)
            b->add_data(v);
    }
    Node node(l);
    std::vector<float> image = filled(H * W * C, 0.01f);
    auto input = borrowed(dnn::Dimensions{1, H, W, C}, image);
    const Eigen::Map<const RowMatrix> x(image.data(), H * W, C);
    const Eigen::Map<const Eigen::RowVectorXf> s(scale.data(), C), t(shift.data(), C);
    // Sized up front so that the timed assignment does not allocate.
    RowMatrix y(H * W, C);
    runPaired(
        state, [&] { return node.run(input); },
        [&] { return secondsOf([&] { y = (x.array().rowwise() * s.array()).rowwise() + t.array(); }); });
}

void BM_LayerNormVersusEigen(benchmark::State& state) {
    const DnnBench::VectorPath path(state);
    state.SetLabel(path.note());
    Layer l;
    l.set_type("layernorm");
    // Normalises over the 32 channels of each pixel, which matches the row-wise statistics in the
    // peer.
    l.add_normalized_shape(C);
    l.set_epsilon(1e-5f);
    const std::vector<float> gamma = filled(C, 0.1f), beta = filled(C, 0.05f);
    for (const auto* values : {&gamma, &beta}) {
        auto* b = l.add_blobs();
        for (float v : *values)
            b->add_data(v);
    }
    Node node(l);
    std::vector<float> image = filled(H * W * C, 0.01f);
    auto input = borrowed(dnn::Dimensions{1, H, W, C}, image);
    const Eigen::Map<const RowMatrix> x(image.data(), H * W, C);
    const Eigen::Map<const Eigen::RowVectorXf> g(gamma.data(), C), b(beta.data(), C);
    RowMatrix y(H * W, C);
    runPaired(
        state, [&] { return node.run(input); },
        [&] {
            return secondsOf([&] {
                // Concrete types, not auto, force evaluation here; otherwise the mean would stay a
                // lazy expression and be recomputed where it is used.
                const Eigen::VectorXf mean = x.rowwise().mean();
                const RowMatrix centred = x.colwise() - mean;
                // The variance divides by 32, not 31. The epsilon equals the layer's and keeps a
                // pixel of equal channels finite: variance 0 gives a factor of about 316.
                const Eigen::ArrayXf inverse = (centred.array().square().rowwise().mean() + 1e-5f).rsqrt();
                y = ((centred.array().colwise() * inverse).rowwise() * g.array()).rowwise() + b.array();
            });
        });
}

void BM_ReduceMeanOverHWVersusEigen(benchmark::State& state) {
    const DnnBench::VectorPath path(state);
    state.SetLabel(path.note());
    Layer l;
    l.set_type("reduce");
    l.set_reduction_operation(Layer::AVG_REDUCTION);
    l.set_reduction_axis(Layer::HW);
    Node node(l);
    std::vector<float> image = filled(H * W * C, 0.01f);
    auto input = borrowed(dnn::Dimensions{1, H, W, C}, image);
    const Eigen::Map<const RowMatrix> x(image.data(), H * W, C);
    Eigen::RowVectorXf y(C);
    // Averages 3136 pixels per column, leaving one value for each of the 32 channels.
    runPaired(
        state, [&] { return node.run(input); }, [&] { return secondsOf([&] { y = x.colwise().mean(); }); });
}

void BM_RnnStepsVersusSgemm(benchmark::State& state) {
    // D and Hs are equal, which lets the peer use one 256x256 weight buffer for both products;
    // different sizes would need a second buffer.
    constexpr int T = 8, B = 4, D = 256, Hs = 256;
    Layer l;
    l.set_type("rnn");
    l.set_num_output(Hs);
    auto* wih = l.add_blobs();
    wih->set_num(1);
    wih->set_channels(1);
    wih->set_height(Hs);
    wih->set_width(D);
    packHalves(wih, Hs * D);
    // The hidden-to-hidden weights follow the input weights as the second blob, with values but no
    // dimensions set.
    packHalves(l.add_blobs(), Hs * Hs);
    Node node(l);
    std::vector<float> x = filled(T * B * D, 0.01f), h0 = filled(B * Hs, 0.01f), weights(Hs * D, 0.125f),
                       out(T * B * Hs), s(B * Hs);
    auto sequence = borrowed(dnn::Dimensions{T, B, D, 1}, x);
    auto initial = borrowed(dnn::Dimensions{B, Hs}, h0);
    runPaired(
        state,
        [&] {
            dnn::BufferList outs;
            // Input order is the sequence, then the initial state.
            return secondsOf([&] { node.node->run({sequence, initial}, &outs); });
        },
        [&] {
            return secondsOf([&] {
                for (int t = 0; t < T; ++t) {
                    // Each step reads the state the previous one wrote: step 0 takes h0, step 3
                    // reads from offset 2 * 1024. The steps therefore cannot be reordered or run
                    // in parallel.
                    const float* h = t == 0 ? h0.data() : out.data() + (t - 1) * B * Hs;
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, B, Hs, D, 1.0f, x.data() + t * B * D, D,
                                weights.data(), D, 0.0f, s.data(), Hs);
                    // Beta 0 makes out hold the recurrent product alone; the input product stays
                    // in s, so this side times the two multiplications without their sum. From the
                    // second step on, values grow by 256 * 0.125 = 32 per step, which stays within
                    // float range for 8 steps.
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, B, Hs, Hs, 1.0f, h, Hs, weights.data(), Hs,
                                0.0f, out.data() + t * B * Hs, Hs);
                }
            });
        });
}

BENCHMARK(BM_DepthwiseConv3x3VersusXnnpack)->UseManualTime();
BENCHMARK(BM_QuantisedDepthwiseVersusXnnpack)->UseManualTime();
BENCHMARK(BM_DeconvVersusXnnpack)->UseManualTime();
BENCHMARK(BM_BilinearResizeVersusXnnpack)->UseManualTime();
// The rows that construct a VectorPath need the argument, since it reads range(0).
BENCHMARK(BM_BatchNormVersusEigen)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_LayerNormVersusEigen)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_ReduceMeanOverHWVersusEigen)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_RnnStepsVersusSgemm)->UseManualTime();

}  // namespace
