// The spectral effects' real transform: RealFFT forward and inverse at
// N = 256, 1024 and 2048 against FFTW's r2c/c2r with FFTW_MEASURE plans and
// against kissfft's own kiss_fftr/kiss_fftri, 64 transforms a round; and the
// phase vocoder shifting a 4096-sample block by +12 semitones, as a ratio to
// the block's duration at 44.1 kHz (below 1: faster than real time).
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioChain/RealFFT.h"
#include "bench/support/PairedRatio.h"

namespace {

// Both sides of a pair run their loop exactly this many times per timed call, and the same number
// is handed to runPaired, so the three must change together.
constexpr int ROUND = 64;

enum class Baseline { FFTW, KISS_FFTR };

// One benchmark's inputs and outputs for all three libraries. The vectors free themselves; the two
// FFTW arrays are raw pointers owned by this object, so it is built once per benchmark and not
// copied.
struct Buffers {
    // Members are built in declaration order, so spectrum exists before saved is copied from it. A
    // real transform of n samples has n / 2 + 1 distinct bins, which sizes the kissfft and FFTW
    // spectra: 129 for n = 256.
    explicit Buffers(int n)
        : frame(static_cast<std::size_t>(n)),
          spectrum(static_cast<std::size_t>(n)),
          saved(spectrum),
          kissSpectrum(static_cast<std::size_t>(n / 2 + 1)) {
        // A sine plus a small sawtooth of period 7 (0 to 0.06), the same on every run, so that
        // energy lands in many bins and not in one.
        for (int i = 0; i < n; ++i)
            frame[static_cast<std::size_t>(i)] =
                std::sin(0.37f * static_cast<float>(i)) + 0.01f * static_cast<float>(i % 7);
        // FFTW's own allocator gives the alignment its SIMD code wants, and its memory has to go
        // back through fftwf_free, not free or delete.
        fftwFrame = fftwf_alloc_real(static_cast<std::size_t>(n));
        fftwSpectrum = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    }
    ~Buffers() {
        fftwf_free(fftwFrame);
        fftwf_free(fftwSpectrum);
    }
    std::vector<float> frame;
    std::vector<BV::AudioChain::Complex_t> spectrum, saved;
    std::vector<kiss_fft_cpx> kissSpectrum;
    float* fftwFrame;
    fftwf_complex* fftwSpectrum;
};

// Both parameters are compile-time, so if constexpr leaves just the chosen direction and library
// inside the timed loops, with no branch to pay for there.
template <bool FORWARD, Baseline BASELINE>
void BM_RealFFT(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Buffers buffers(n);
    BV::AudioChain::RealFFT fft;
    // RealFFT is sized by half the real length: 128 for a frame of 256 samples.
    fft.resize(n / 2);
    // Kept as the master copy that each inverse starts from. It has to be taken here, since the
    // inverse runs write their output over frame.
    fft.forward(buffers.frame.data(), buffers.saved.data());
    // Planning with FFTW_MEASURE runs trial transforms and overwrites both arrays, so the plan is
    // made before any real data goes into them.
    fftwf_plan plan = FORWARD ? fftwf_plan_dft_r2c_1d(n, buffers.fftwFrame, buffers.fftwSpectrum, FFTW_MEASURE)
                              : fftwf_plan_dft_c2r_1d(n, buffers.fftwSpectrum, buffers.fftwFrame, FFTW_MEASURE);
    kiss_fftr_cfg kiss = kiss_fftr_alloc(n, FORWARD ? 0 : 1, nullptr, nullptr);
    for (int i = 0; i < n; ++i)
        buffers.fftwFrame[i] = buffers.frame[static_cast<std::size_t>(i)];
    // The baselines' inverses start from the spectrum of the same frame.
    fftwf_plan analysis = fftwf_plan_dft_r2c_1d(n, buffers.fftwFrame, buffers.fftwSpectrum, FFTW_ESTIMATE);
    fftwf_execute(analysis);
    fftwf_destroy_plan(analysis);
    const std::size_t spectrumBytes = sizeof(fftwf_complex) * static_cast<std::size_t>(n / 2 + 1);
    // Room for n / 2 + 1 complex values as pairs of floats, which is n + 2 floats: for n = 256,
    // 258 floats or 1032 bytes, equal to spectrumBytes.
    std::vector<float> fftwSaved(static_cast<std::size_t>(n + 2));
    std::memcpy(fftwSaved.data(), buffers.fftwSpectrum, spectrumBytes);
    // A kissfft configuration works in one direction only, so the inverse benchmark needs this
    // separate forward one to fill kissSpectrum from the frame. It must run before the pairs
    // start, while frame still holds the signal.
    kiss_fftr_cfg kissAnalysis = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr(kissAnalysis, buffers.frame.data(), buffers.kissSpectrum.data());
    kiss_fftr_free(kissAnalysis);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int r = 0; r < ROUND; ++r) {
                    if constexpr (FORWARD) {
                        // In this direction frame is only read, by RealFFT and by kissfft alike,
                        // so each transform of every round sees the same input.
                        fft.forward(buffers.frame.data(), buffers.spectrum.data());
                    } else {
                        // The inverse uses its input as scratch: start each from the same spectrum.
                        buffers.spectrum = buffers.saved;
                        fft.inverse(buffers.spectrum.data(), buffers.frame.data());
                    }
                    benchmark::DoNotOptimize(buffers.frame.data());
                    benchmark::DoNotOptimize(buffers.spectrum.data());
                }
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int r = 0; r < ROUND; ++r) {
                    if constexpr (BASELINE == Baseline::FFTW) {
                        // c2r overwrites its input, like RealFFT's inverse.
                        if constexpr (!FORWARD)
                            std::memcpy(buffers.fftwSpectrum, fftwSaved.data(), spectrumBytes);
                        // A plan is tied to the arrays it was made with, so this always works on
                        // fftwFrame and fftwSpectrum.
                        fftwf_execute(plan);
                        benchmark::DoNotOptimize(buffers.fftwFrame);
                        benchmark::DoNotOptimize(buffers.fftwSpectrum);
                    } else if constexpr (FORWARD) {
                        kiss_fftr(kiss, buffers.frame.data(), buffers.kissSpectrum.data());
                        benchmark::DoNotOptimize(buffers.kissSpectrum.data());
                    } else {
                        // kiss_fftri takes its input as const, so kissSpectrum stays valid for all
                        // 64 transforms and needs no restoring.
                        kiss_fftri(kiss, buffers.kissSpectrum.data(), buffers.frame.data());
                        benchmark::DoNotOptimize(buffers.frame.data());
                    }
                }
            });
        },
        ROUND);
    kiss_fftr_free(kiss);
    fftwf_destroy_plan(plan);
}

// The timings come from secondsOf and not from the library's own clock, hence UseManualTime on
// each registration.
BENCHMARK(BM_RealFFT<true, Baseline::FFTW>)->Name("ForwardVsFFTW")->Arg(256)->Arg(1024)->Arg(2048)->UseManualTime();
BENCHMARK(BM_RealFFT<true, Baseline::KISS_FFTR>)
    ->Name("ForwardVsKissFftr")
    ->Arg(256)
    ->Arg(1024)
    ->Arg(2048)
    ->UseManualTime();
BENCHMARK(BM_RealFFT<false, Baseline::FFTW>)->Name("InverseVsFFTW")->Arg(256)->Arg(1024)->Arg(2048)->UseManualTime();
BENCHMARK(BM_RealFFT<false, Baseline::KISS_FFTR>)
    ->Name("InverseVsKissFftri")
    ->Arg(256)
    ->Arg(1024)
    ->Arg(2048)
    ->UseManualTime();

// Drives the chain through its public parameters and times process alone; building the chain and
// the signal stays outside.
void BM_PhaseVocoderBlock(benchmark::State& state) {
    constexpr int RATE = 44100;
    constexpr int BLOCK = 4096;
    BV::AudioChain::AudioChainMain chain;
    chain.init(1, RATE);
    const auto& keys = BV::AudioChain::AudioChainMain::strToIntKeyMap();
    chain.setParameter(keys.at("PHASE_VOCODER_ACTIVE"), 1);
    chain.setParameter(keys.at("PHASE_VOCODER_PITCH_FACTOR"), 12);
    std::vector<float> block(BLOCK);
    // A step of 0.0627 radians a sample is about 440 Hz at 44.1 kHz (0.0627 * 44100 / 6.2832).
    for (int i = 0; i < BLOCK; ++i)
        block[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.0627f * static_cast<float>(i));
    std::vector<double> seconds;
    for (auto _ : state) {
        const double elapsed = BenchSupport::secondsOf([&] {
            // Source and destination are the same buffer, so the block is processed in place.
            chain.process(block.data(), block.data(), BLOCK);
            benchmark::DoNotOptimize(block.data());
        });
        // With manual time the library knows only what is reported here, so every iteration must
        // report.
        state.SetIterationTime(elapsed);
        seconds.push_back(elapsed);
    }
    // The cast comes before the division; in integers 4096 / 44100 would be 0. The result is about
    // 92.9 ms, so a median of 0.93 ms gives a ratio near 0.01.
    const double duration = static_cast<double>(BLOCK) / RATE;
    state.counters["block_ms"] = duration * 1e3;
    state.counters["measured_ms"] = BenchSupport::median(seconds) * 1e3;
    state.counters["ratio"] = BenchSupport::median(seconds) / duration;
}
BENCHMARK(BM_PhaseVocoderBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
