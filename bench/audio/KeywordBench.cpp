// The keyword detector's costs: `Propagate` of the fitted keyword network over 300
// MFCC frames of spoken "stop", against the same layers written with plain Eigen
// products and with OpenBLAS's cblas_sgemm; the sample-rate converter taking 1 s of a
// 1 kHz tone from 44.1 to 8 kHz in 4096-sample blocks, against libsamplerate's
// SRC_LINEAR, each output's signal-to-noise ratio printed as counters.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <samplerate.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "Src/Audio/AudioChain/SampleRateConvertor.h"
#include "Src/Audio/KeywordDetector/AudioFeatureExtractor.h"
#include "Src/Audio/KeywordDetector/Components.h"
#include "Src/Audio/KeywordDetector/Network.h"
#include "Src/Audio/KeywordDetector/NetworkReader.h"
#include "bench/support/PairedRatio.h"
#include "testing/audio/KeywordFixture.h"

namespace {

// Two comparisons share this file. For the network, recorded speech becomes a matrix of features,
// layersOf flattens the loaded network into plain arrays, and runBaseline replays those layers
// with one of two matrix products while Propagate runs the original. For the converter, a
// generated tone passes through both resamplers in equal blocks, and toneSnr measures what each
// produced. Accuracy is worked out after the timing, from the output of the last pass, and appears
// beside the times as counters.
constexpr int FRAMES = 300;
constexpr int FEATURES = 13;
constexpr int DETECTOR_RATE = 8000;

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// 32-bit float samples of a fixture WAV (past its header).
std::vector<float> readClip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos)
        throw std::runtime_error("no samples in " + path);
    // Skips the 4-byte tag and the 4-byte size after it, then takes everything to the end of the
    // file as samples; a trailing partial sample is dropped. With the tag at byte 36 of a
    // 16,044-byte file this gives 4000 samples.
    std::vector<float> samples((bytes.size() - data - 8) / sizeof(float));
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * sizeof(float));
    return samples;
}

// FRAMES feature rows of the 16 kHz "stop" clip as the detector sees them, repeated as needed.
TNet::Matrix<float> stopFrames() {
    const std::vector<float> clip = readClip(KeywordFixture::clip("stop", 16000));
    BV::SampleRateConvertor convertor;
    // The last argument equals the capacity of the output buffer, as it does in
    // BM_ConvertorVsSrcLinear. The whole clip goes through in one call, and halving the rate
    // roughly halves the sample count.
    convertor.init(16000, DETECTOR_RATE, 65536);
    std::vector<float> converted(65536);
    int count = 0;
    convertor.process(clip.data(), converted.data(), static_cast<int>(clip.size()), &count);
    MfccFeatureExtractor extractor(25, 10, DETECTOR_RATE, FEATURES, 4000, 4000, 0, false);
    const auto block = extractor.getAudioFeatures(converted.data(), count);
    TNet::Matrix<float> frames(FRAMES, FEATURES);
    // The extractor's block is indexed by coefficient and then frame, the network's input by frame
    // and then coefficient. The modulo repeats a short clip: with 98 frames, row 98 is frame 0
    // again and row 299 is frame 5. The block must hold at least one frame.
    for (int t = 0; t < FRAMES; ++t)
        for (int f = 0; f < FEATURES; ++f)
            frames(t, f) = block->data[f][t % block->frameCount];
    return frames;
}

// The network's layers as plain arrays, for the baselines.
struct Layer {
    // Decides which of the arrays below are filled; SIGMOID and SOFTMAX use none of them.
    enum Kind { BIAS, WINDOW, EXPAND, LINEAR, SIGMOID, SOFTMAX } kind;
    int in = 0;
    int out = 0;
    std::vector<float> values;   // bias, window factors, or the weights (in rows of out)
    std::vector<float> offsets;  // linear: its bias
    std::vector<int> frames;     // expand: the frame offsets
};

std::vector<Layer> layersOf(const TNet::Network& network) {
    std::vector<Layer> layers;
    for (const auto& component : network.components) {
        // SIGMOID is only the starting value. The branches below replace it, and the last one
        // throws for a component that is neither matched nor a sigmoid.
        Layer layer{Layer::SIGMOID,
                    static_cast<int>(component->GetInputDimension()),
                    static_cast<int>(component->GetOutputDimension()),
                    {},
                    {},
                    {}};
        if (const auto* linear = dynamic_cast<const TNet::BiasedLinearity*>(component.get())) {
            layer.kind = Layer::LINEAR;
            // The input index is the outer loop, so weight (i, o) lands at i * out + o, the
            // row-major layout both products expect. With 2 inputs and 3 outputs, weight (1, 2) is
            // element 5.
            for (int i = 0; i < layer.in; ++i)
                for (int o = 0; o < layer.out; ++o)
                    layer.values.push_back(linear->Weights()(i, o));
            for (int o = 0; o < layer.out; ++o)
                layer.offsets.push_back(linear->BiasVector()[o]);
        } else if (const auto* expand = dynamic_cast<const TNet::Expand*>(component.get())) {
            layer.kind = Layer::EXPAND;
            for (std::size_t j = 0; j < expand->Offsets().Dim(); ++j)
                layer.frames.push_back(expand->Offsets()[j]);
        } else if (const auto* column = dynamic_cast<const TNet::ColumnVectorComponent*>(component.get())) {
            // A column component that is not a bias is taken to be a window.
            layer.kind = column->TypeCode() == TNet::Component::BIAS ? Layer::BIAS : Layer::WINDOW;
            for (std::size_t j = 0; j < column->Values().Dim(); ++j)
                layer.values.push_back(column->Values()[j]);
        } else if (component->TypeCode() == TNet::Component::SOFTMAX) {
            layer.kind = Layer::SOFTMAX;
        } else if (component->TypeCode() != TNet::Component::SIGMOID) {
            // Stopping here is better than timing a baseline that silently leaves out a layer.
            throw std::runtime_error("the benchmark has no baseline for " + std::string(component->TagName()));
        }
        layers.push_back(std::move(layer));
    }
    return layers;
}

// Everything but the products, shared by both baselines.
void elementwise(const Layer& layer, RowMatrix& x) {
    // Each case changes x in place, and EXPAND also changes its width. LINEAR does nothing because
    // runBaseline handles it before calling here.
    switch (layer.kind) {
        case Layer::BIAS: x.rowwise() += Eigen::Map<const Eigen::RowVectorXf>(layer.values.data(), layer.in); break;
        case Layer::WINDOW:
            x.array().rowwise() *= Eigen::Map<const Eigen::RowVectorXf>(layer.values.data(), layer.in).array();
            break;
        case Layer::EXPAND: {
            // A separate matrix is needed because a row may draw on rows before and after it,
            // which must still hold their old values. Its width must be the number of offsets
            // times layer.in.
            RowMatrix spliced(x.rows(), layer.out);
            const auto last = static_cast<long>(x.rows()) - 1;
            for (long t = 0; t < x.rows(); ++t)
                for (std::size_t j = 0; j < layer.frames.size(); ++j)
                    spliced.block(t, static_cast<long>(j) * layer.in, 1, layer.in) =
                        x.row(std::clamp(t + layer.frames[j], 0L, last));
            x.swap(spliced);
            break;
        }
        case Layer::SIGMOID: x = (1.0f + (-x.array()).exp()).inverse().matrix(); break;
        case Layer::SOFTMAX:
            for (long r = 0; r < x.rows(); ++r) {
                // Subtracting the row's maximum leaves the result unchanged but keeps exp from
                // overflowing. Inputs 1000 and 999 become 0 and -1, then 1 and 0.368, and after
                // the division 0.731 and 0.269.
                x.row(r).array() = (x.row(r).array() - x.row(r).maxCoeff()).exp();
                x.row(r) /= x.row(r).sum();
            }
            break;
        case Layer::LINEAR: break;
    }
}

enum class Products { EIGEN, OPENBLAS };

// The product is chosen at compile time, so the timed loop has no branch for it.
template <Products PRODUCTS>
void runBaseline(const std::vector<Layer>& layers, const RowMatrix& input, RowMatrix& x) {
    // The layers overwrite x, so every pass starts from a fresh copy; that copy is part of the
    // baseline's time.
    x = input;
    for (const Layer& layer : layers) {
        if (layer.kind != Layer::LINEAR) {
            elementwise(layer, x);
            continue;
        }
        // Every row of y starts as the bias, and the product is then added to it, which saves a
        // separate pass for the addition.
        RowMatrix y = Eigen::Map<const Eigen::RowVectorXf>(layer.offsets.data(), layer.out).replicate(x.rows(), 1);
        if constexpr (PRODUCTS == Products::EIGEN) {
            // Spares Eigen a temporary for the product. This is valid because y shares no memory
            // with x or the weights.
            y.noalias() += x * Eigen::Map<const RowMatrix>(layer.values.data(), layer.in, layer.out);
        } else {
            // Computes y = x * weights + y, as both factors are 1. Storage is row-major, so the
            // leading dimensions are row lengths: layer.in for x, layer.out for the weights and y.
            // The width of x must equal layer.in.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(x.rows()), layer.out, layer.in,
                        1.0f, x.data(), layer.in, layer.values.data(), layer.out, 1.0f, y.data(), layer.out);
        }
        x.swap(y);
    }
}

template <Products PRODUCTS>
void BM_KeywordNetwork(benchmark::State& state) {
    const auto network = TNet::NetworkReader().readNetwork(KeywordFixture::binaryModel());
    const auto layers = layersOf(*network);
    const TNet::Matrix<float> frames = stopFrames();
    // Copied element by element, so nothing here depends on how TNet::Matrix lays out its rows.
    RowMatrix input(FRAMES, FEATURES);
    for (int t = 0; t < FRAMES; ++t)
        for (int f = 0; f < FEATURES; ++f)
            input(t, f) = frames(t, f);
    TNet::Matrix<float> output;
    RowMatrix baseline;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                network->Propagate(frames, output);
                benchmark::DoNotOptimize(output.pData());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                runBaseline<PRODUCTS>(layers, input, baseline);
                benchmark::DoNotOptimize(baseline.data());
            });
        },
        FRAMES);
    // The three must agree, or the comparison is not of the same work.
    double largest = 0.0;
    // Compares the results of the last pass, which must have the same shape. The largest gap is
    // only reported as a counter; a big one does not fail the run.
    for (int t = 0; t < FRAMES; ++t)
        for (long c = 0; c < baseline.cols(); ++c)
            largest = std::max(largest, static_cast<double>(std::abs(baseline(t, c) - output(t, c))));
    state.counters["max_difference"] = largest;
}
BENCHMARK(BM_KeywordNetwork<Products::EIGEN>)->Name("PropagateVsPlainEigen")->UseManualTime();
BENCHMARK(BM_KeywordNetwork<Products::OPENBLAS>)->Name("PropagateVsOpenBlasSgemm")->UseManualTime();

constexpr int HOST_RATE = 44100;
constexpr int BLOCK = 4096;
constexpr double TONE_HZ = 1000.0;

// Signal to noise (dB) of a converted tone: the least-squares tone at TONE_HZ is the
// signal, the rest noise, so the converters' delays do not count.
double toneSnr(const std::vector<float>& samples) {
    // Drops 100 samples at each end, where a converter's start and finish would distort the fit.
    // With 200 samples or fewer nothing is left, so the result is 0.
    constexpr std::size_t EDGE = 100;
    if (samples.size() <= 2 * EDGE)
        return 0.0;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    // Written as a sum because samples.size() - EDGE would be easy to turn into an unsigned
    // underflow.
    for (std::size_t i = EDGE; i + EDGE < samples.size(); ++i) {
        const double w = 2.0 * M_PI * TONE_HZ * static_cast<double>(i) / DETECTOR_RATE;
        const double s = std::sin(w), c = std::cos(w);
        // Gathers the sums of the normal equations for fitting a * sin + b * cos to the samples.
        ss += s * s, sc += s * c, cc += c * c, ys += samples[i] * s, yc += samples[i] * c;
    }
    // Solves the 2 by 2 system. At 8 samples per cycle, 7800 samples are 975 whole cycles, so ss
    // and cc are 3900, sc is 0 and a is simply ys / 3900. Having both a sine and a cosine lets the
    // fit take up any phase shift.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double signal = 0, noise = 0;
    for (std::size_t i = EDGE; i + EDGE < samples.size(); ++i) {
        const double w = 2.0 * M_PI * TONE_HZ * static_cast<double>(i) / DETECTOR_RATE;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        noise += (samples[i] - fit) * (samples[i] - fit);
    }
    // The floor avoids a division by zero for a perfect fit. Signal power 100 times the noise
    // gives 20 dB.
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

void BM_ConvertorVsSrcLinear(benchmark::State& state) {
    // One second of the tone, at half of full scale.
    std::vector<float> tone(HOST_RATE);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * TONE_HZ * static_cast<double>(i) / HOST_RATE));
    std::vector<float> block(65536), ours, theirs;
    std::vector<float> srcBlock(BLOCK);
    BenchSupport::runPaired(
        state,
        [&] {
            // A new converter for each pass, so no history from the previous one leaks in; its
            // setup is not timed.
            BV::SampleRateConvertor convertor;
            convertor.init(HOST_RATE, DETECTOR_RATE, static_cast<int>(block.size()));
            ours.clear();
            return BenchSupport::secondsOf([&] {
                // 44,100 samples make ten blocks of 4096 and a last one of 3140, which the min
                // below cuts to size.
                for (std::size_t at = 0; at < tone.size(); at += BLOCK) {
                    int count = 0;
                    convertor.process(tone.data() + at, block.data(),
                                      static_cast<int>(std::min<std::size_t>(BLOCK, tone.size() - at)), &count);
                    // Only the first count samples of block are new. The vectors are cleared but
                    // keep their capacity, so later passes append without reallocating.
                    ours.insert(ours.end(), block.begin(), block.begin() + count);
                }
            });
        },
        [&] {
            int error = 0;
            SRC_STATE* converter = src_new(SRC_LINEAR, 1, &error);
            theirs.clear();
            const double seconds = BenchSupport::secondsOf([&] {
                for (std::size_t at = 0; at < tone.size(); at += BLOCK) {
                    SRC_DATA data{};
                    data.data_in = tone.data() + at;
                    data.input_frames = static_cast<long>(std::min<std::size_t>(BLOCK, tone.size() - at));
                    data.data_out = srcBlock.data();
                    // A block yields about 743 samples (4096 * 8000 / 44,100), so 4096 places are
                    // ample.
                    data.output_frames = static_cast<long>(srcBlock.size());
                    // Output rate over input rate, about 0.181; libsamplerate takes the ratio in
                    // this direction.
                    data.src_ratio = static_cast<double>(DETECTOR_RATE) / HOST_RATE;
                    // True for the last block alone, where at is 40,960, and tells the library
                    // that no more input will come.
                    data.end_of_input = at + BLOCK >= tone.size();
                    src_process(converter, &data);
                    theirs.insert(theirs.end(), srcBlock.begin(), srcBlock.begin() + data.output_frames_gen);
                }
            });
            src_delete(converter);
            return seconds;
        },
        HOST_RATE);
    // Both vectors still hold the last pass, so the quality figures describe the very output that
    // was timed.
    state.counters["snr_db"] = toneSnr(ours);
    state.counters["baseline_snr_db"] = toneSnr(theirs);
}
BENCHMARK(BM_ConvertorVsSrcLinear)->UseManualTime();

}  // namespace
