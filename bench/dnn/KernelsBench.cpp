// The engine's nodes against the library routine that does the same work,
// interleaved in one run on the same shapes (see PairedRatio.h): 3x3 NHWC
// convolution against XNNPACK's, 1x1 convolution and fully connected against
// one cblas_sgemm, quantised convolution against XNNPACK qu8, and pooling,
// addition and sigmoid against their XNNPACK operators. Our sigmoid node runs
// the vector chain (negate, exp, add one, reciprocal), so that row races the
// chain against XNNPACK's kernel. Each row's label says what both sides do; the rows
// of the vector routines run a second time (argument 1) with our loops below AVX-512.

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <xnnpack.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dnn/NodeBench.h"
#include "bench/support/PairedRatio.h"
#include "dnn/BaseNode.h"
#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"

namespace {

using BenchSupport::runPaired;
using BenchSupport::secondsOf;
using DnnBench::filled;
using DnnBench::Node;
using DnnBench::packHalves;

// Each row builds an engine node from a layer description made in memory, prepares a peer that
// does matching work on the same input values, and lets runPaired alternate the two. XNNPACK peers
// are created and set up before the timing, so only xnn_run_operator is measured; the BLAS peers
// time a single product. Layer settings and peer arguments are written out separately, so a change
// of shape, padding, stride or quantisation must be made on both sides. The input and output
// vectors are bound by raw pointer and must keep their storage until the runs end.
protobuf_dnn::LayerParameter convLayer(int in, int out, int k) {
    protobuf_dnn::LayerParameter l;
    l.set_type("conv");
    l.set_num_output(static_cast<std::uint32_t>(out));
    l.set_kernelsize(static_cast<std::uint32_t>(k));
    // Half the kernel, rounded down: 3 gives 1 and 1 gives 0. At stride 1 an odd kernel then keeps
    // height and width, which is the output size the peers allocate.
    l.set_pad(static_cast<std::uint32_t>(k / 2));
    auto* w = l.add_blobs();
    w->set_num(out);
    w->set_channels(in);
    w->set_height(k);
    w->set_width(k);
    // Two half-precision weights share one float slot, so a 3x3 kernel with 32 channels in and out
    // has 9216 weights in 4608 slots.
    packHalves(w, static_cast<std::size_t>(out * in * k * k));
    return l;
}

// Throws on a failed create call, so that a null operator is never timed.
void check(xnn_status status) {
    if (status != xnn_status_success)
        throw std::runtime_error("XNNPACK refused the benchmark operator");
}

constexpr int H = 56, W = 56, C = 32;

void BM_Conv3x3VersusXnnpack(benchmark::State& state) {
    state.SetLabel("ours: conv node 3x3 NHWC (im2col + OpenBLAS sgemm); peer: XNNPACK convolution2d f32");
    // XNNPACK refuses to create operators until it is initialised, so this comes before the create
    // call.
    dnn::initXNNPACK();
    Node conv(convLayer(C, C, 3));
    std::vector<float> image = filled(H * W * C, 0.01f);
    auto input = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, image.data(), false);
    // 0.125 is the value packHalves writes, so both sides multiply by the same weights.
    std::vector<float> kernel(static_cast<std::size_t>(C * C * 9), 0.125f), bias(C, 0.0f), out(H * W * C);
    xnn_operator_t op = nullptr;
    // Padding 1 on each edge, stride 1, dilation 1 and one group mirror the layer; the infinite
    // bounds switch output clamping off.
    check(xnn_create_convolution2d_nhwc_f32(1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1, C, C, C, C, kernel.data(), bias.data(),
                                            -INFINITY, INFINITY, 0, &op));
    // Binds the input and output pointers once for all runs. The null thread pool keeps the
    // operator on the calling thread.
    xnn_setup_convolution2d_nhwc_f32(op, 1, H, W, image.data(), out.data(), nullptr);
    runPaired(
        state, [&] { return conv.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

void BM_Conv1x1VersusSgemm(benchmark::State& state) {
    state.SetLabel("ours: conv node 1x1 (one sgemm through the node); peer: one cblas_sgemm on the same matrices");
    Node conv(convLayer(C, C, 1));
    std::vector<float> image = filled(H * W * C, 0.01f), weights(C * C, 0.125f), out(H * W * C);
    auto input = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, image.data(), false);
    runPaired(
        state, [&] { return conv.run(input); },
        [&] {
            return secondsOf([&] {
                // A 1x1 convolution is one matrix product: 3136 pixels as rows of 32 channels,
                // times a 32x32 weight matrix. Beta 0 overwrites the output instead of adding to
                // the previous run's.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, H * W, C, C, 1.0f, image.data(), C,
                            weights.data(), C, 0.0f, out.data(), C);
            });
        });
}

void BM_FullyConnectedVersusSgemm(benchmark::State& state) {
    state.SetLabel("ours: innerproduct node (half weights widened at load); peer: one cblas_sgemm");
    constexpr int N = 8, K = 1024, O = 256;
    protobuf_dnn::LayerParameter l;
    l.set_type("innerproduct");
    l.set_num_output(O);
    auto* w = l.add_blobs();
    w->set_num(O);
    w->set_channels(K);
    w->set_height(1);
    w->set_width(1);
    packHalves(w, static_cast<std::size_t>(O * K));
    Node fc(l);
    std::vector<float> x = filled(N * K, 0.01f), weights(O * K, 0.125f), out(N * O);
    auto input = std::make_shared<dnn::Buffer>(dnn::Dimensions{N, 1, 1, K}, x.data(), false);
    runPaired(
        state, [&] { return fc.run(input); },
        [&] {
            return secondsOf([&] {
                // The weights lie as 256 rows of 1024, one row per output, as in the layer's blob.
                // Hence the transpose: 8x1024 times 1024x256 gives 8x256.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, N, O, K, 1.0f, x.data(), K, weights.data(), K,
                            0.0f, out.data(), O);
            });
        });
}

void BM_QuantisedConvVersusXnnpack(benchmark::State& state) {
    state.SetLabel("ours: quantised conv node; peer: XNNPACK qu8 convolution");
    dnn::initXNNPACK();
    protobuf_dnn::LayerParameter l;
    l.set_type("conv");
    l.set_num_output(C);
    l.set_kernelsize(3);
    l.set_pad(1);
    l.set_is_compressed(true);
    l.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    // Output scale and zero point must equal the ones given to the XNNPACK operator below, or the
    // two sides would requantise differently.
    l.set_output_scale(0.5f);
    l.set_output_zero_point(128);
    auto* w = l.add_blobs();
    w->set_num(C);
    w->set_channels(C);
    w->set_height(3);
    w->set_width(3);
    // Byte 0x82 is 130; with zero point 128 and scale 0.01 each weight stands for 0.02.
    const std::string kernel(static_cast<std::size_t>(C * C * 9), '\x82');
    w->set_quantized_data(kernel);
    w->set_scale(0.01f);
    w->set_zero_point(128);
    Node conv(l);
    // 140 stands for (140 - 128) * 0.02 = 0.24. In the peer, an interior output sums 288 products
    // of 0.0048, about 1.38; divided by 0.5 and offset by 128 it rounds to 131, far from
    // saturation.
    std::vector<std::uint8_t> image(H * W * C, 140), out(H * W * C);
    auto input = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, image.data(), false);
    // The input's quantisation travels with the buffer, not with the layer, so it is set here.
    input->scale = 0.02f;
    input->zeroPoint = 128;
    std::vector<std::int32_t> bias(C, 0);
    xnn_operator_t op = nullptr;
    check(xnn_create_convolution2d_nhwc_qu8(1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1, C, C, C, C, 128, 0.02f, 128, 0.01f,
                                            reinterpret_cast<const std::uint8_t*>(kernel.data()), bias.data(), 128,
                                            0.5f, 0, 255, 0, &op));
    xnn_setup_convolution2d_nhwc_qu8(op, 1, H, W, image.data(), out.data(), nullptr);
    runPaired(
        state, [&] { return conv.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

void BM_MaxPoolVersusXnnpack(benchmark::State& state) {
    state.SetLabel("ours: pool node 2x2/2; peer: XNNPACK max pooling f32");
    dnn::initXNNPACK();
    protobuf_dnn::LayerParameter l;
    l.set_type("pool");
    l.set_kernelsize(2);
    l.set_stride(2);
    l.set_include_last_pixel(false);
    Node pool(l);
    // A 2x2 window at stride 2 halves both sides, 56x56 to 28x28, so the output needs a quarter of
    // the input's elements.
    std::vector<float> image = filled(H * W * C, 0.01f), out(H * W * C / 4);
    auto input = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, image.data(), false);
    xnn_operator_t op = nullptr;
    check(xnn_create_max_pooling2d_nhwc_f32(0, 0, 0, 0, 2, 2, 2, 2, 1, 1, C, C, C, -INFINITY, INFINITY, 0, &op));
    xnn_setup_max_pooling2d_nhwc_f32(op, 1, H, W, image.data(), out.data(), nullptr);
    runPaired(
        state, [&] { return pool.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

void BM_AddVersusXnnpack(benchmark::State& state) {
    // Declared first so that the choice of vector loops is in force before the node is built and
    // is undone only after everything else here is destroyed.
    const DnnBench::VectorPath path(state);
    state.SetLabel(std::string("ours: eltwise sum node; peer: XNNPACK add_nd f32") + path.note());
    dnn::initXNNPACK();
    protobuf_dnn::LayerParameter l;
    l.set_type("eltwise");
    l.set_operation(protobuf_dnn::LayerParameter::SUM);
    Node add(l);
    std::vector<float> a = filled(H * W * C, 0.01f), b = filled(H * W * C, 0.02f), out(H * W * C);
    auto first = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, a.data(), false);
    auto second = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, b.data(), false);
    xnn_operator_t op = nullptr;
    check(xnn_create_add_nd_f32(-INFINITY, INFINITY, 0, &op));
    // Both operands have the same shape, so the peer can treat them as one flat run of 100352
    // elements with no broadcasting.
    const std::size_t shape[1] = {static_cast<std::size_t>(H * W * C)};
    xnn_setup_add_nd_f32(op, 1, shape, 1, shape, a.data(), b.data(), out.data(), nullptr);
    runPaired(
        state,
        [&] {
            // Node::run passes a single input, so the two-input node is called directly. As there,
            // the output list is created and released outside the timed call.
            dnn::BufferList outs;
            return secondsOf([&] { add.node->run({first, second}, &outs); });
        },
        [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

void BM_SigmoidVersusXnnpack(benchmark::State& state) {
    const DnnBench::VectorPath path(state);
    state.SetLabel(
        std::string(
            "ours: sigmoid node, the vector chain negate, exp, add one, reciprocal; peer: XNNPACK's sigmoid operator") +
        path.note());
    dnn::initXNNPACK();
    protobuf_dnn::LayerParameter l;
    l.set_type("sigmoid");
    Node sigmoid(l);
    std::vector<float> x = filled(H * W * C, 0.01f), out(H * W * C);
    auto input = std::make_shared<dnn::Buffer>(dnn::Dimensions{1, H, W, C}, x.data(), false);
    xnn_operator_t op = nullptr;
    check(xnn_create_sigmoid_nc_f32(1, 1, 1, 0, &op));
    // With one channel and strides of 1, the batch size is simply the element count.
    xnn_setup_sigmoid_nc_f32(op, static_cast<std::size_t>(H * W * C), x.data(), out.data(), nullptr);
    runPaired(
        state, [&] { return sigmoid.run(input); }, [&] { return secondsOf([&] { xnn_run_operator(op, nullptr); }); });
    xnn_delete_operator(op);
}

// Manual time is needed because each pass runs both sides, and the library's own clock would count
// them together.
BENCHMARK(BM_Conv3x3VersusXnnpack)->UseManualTime();
BENCHMARK(BM_Conv1x1VersusSgemm)->UseManualTime();
BENCHMARK(BM_FullyConnectedVersusSgemm)->UseManualTime();
BENCHMARK(BM_QuantisedConvVersusXnnpack)->UseManualTime();
BENCHMARK(BM_MaxPoolVersusXnnpack)->UseManualTime();
// The argument is required: VectorPath reads range(0), and 1 selects the run without AVX-512.
BENCHMARK(BM_AddVersusXnnpack)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_SigmoidVersusXnnpack)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
