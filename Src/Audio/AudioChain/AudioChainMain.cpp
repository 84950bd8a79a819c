#include "Src/Audio/AudioChain/AudioChainMain.h"

#include <cmath>
#include <cstring>
#include <tuple>

#include "Src/Audio/AudioChain/ChannelVocoder.h"
#include "Src/Audio/AudioChain/Chorus.h"
#include "Src/Audio/AudioChain/Compressor.h"
#include "Src/Audio/AudioChain/Distortion.h"
#include "Src/Audio/AudioChain/Echo.h"
#include "Src/Audio/AudioChain/EffectMath.h"
#include "Src/Audio/AudioChain/Flanger.h"
#include "Src/Audio/AudioChain/Limiter.h"
#include "Src/Audio/AudioChain/MooreReverb.h"
#include "Src/Audio/AudioChain/MultiEQ.h"
#include "Src/Audio/AudioChain/NoiseGate.h"
#include "Src/Audio/AudioChain/NoiseReduction.h"
#include "Src/Audio/AudioChain/PeakLimiter.h"
#include "Src/Audio/AudioChain/PhaseVocoder.h"
#include "Src/Audio/AudioChain/PitchShifterDelayBased.h"
#include "Src/Audio/AudioChain/Phaser.h"
#include "Src/Audio/AudioChain/RingModulator.h"
#include "Src/Audio/AudioChain/Vibrato.h"

namespace BV::AudioChain {

using EffectMath::clampLowFirst;
using EffectMath::decibelsToGain;
using EffectMath::timeConstant;

namespace {
// One effect with its three records, which live in the Impl for its whole life.
template <class Effect>
struct Slot {
    Effect effect;
    typename Effect::Params params{};
    typename Effect::Coefs coefs{};
    typename Effect::States states{};
    void bind() { effect.setData(&params, &coefs, &states); }
    void zero() {
        if constexpr (sizeof(params) > 1)
            std::memset(static_cast<void*>(&params), 0, sizeof(params));
        if constexpr (sizeof(coefs) > 1)
            std::memset(static_cast<void*>(&coefs), 0, sizeof(coefs));
        if constexpr (sizeof(states) > 1)
            std::memset(static_cast<void*>(&states), 0, sizeof(states));
    }
};

constexpr float DEFAULT_FOLLOWER_MS = 300.0f;
// Both dB gains are clamped like the reference level: an unbounded value would
// give an infinite gain and NaN samples.
constexpr float GAIN_DB_LIMIT = 120.0f;
}  // namespace

class AudioChainMain::Impl {
public:
    Impl() {
        std::apply([](auto&... slot) { (slot.bind(), ...); }, slots_);
    }

    int init(int channelCount, int sampleRate) {
        std::apply([](auto&... slot) { (slot.zero(), ...); }, slots_);
        channelCount_ = channelCount;
        sampleRate_ = sampleRate;
        params_ = ChainParams{};
        coefs_ = ChainCoefs{};
        const float follower = std::exp(-2.2f / (static_cast<float>(sampleRate) * 0.3f));
        coefs_.levelAttack = coefs_.levelRelease = coefs_.rmsAttack = coefs_.rmsRelease = follower;
        level_ = 0.0f;
        meanSquare_ = 0.0f;
        slot<PithchShifterDelayBased>().effect.init(sampleRate);
        slot<Vibrato>().effect.init(sampleRate);
        slot<Echo>().effect.init(sampleRate);
        slot<Flanger>().effect.init(sampleRate);
        slot<Phaser>().effect.init(sampleRate);
        slot<MultiEQ>().effect.init(sampleRate);
        slot<Chorus>().effect.init(sampleRate);
        slot<RingModulator>().effect.init(sampleRate);
        slot<NoiseGate>().effect.init(sampleRate);
        slot<Compressor>().effect.init(sampleRate);
        slot<Distortion>().effect.init(sampleRate);
        slot<Limiter>().effect.init(sampleRate);
        slot<MooreReverb>().effect.init(sampleRate);
        slot<PhaseVocoder>().effect.init(sampleRate);
        slot<NoiseReduction>().effect.init(sampleRate);
        slot<PeakLimiter>().effect.init(sampleRate);
        slot<ChannelVocoder>().effect.init(sampleRate);
        return 0;
    }

    int clear() { return init(channelCount_, sampleRate_); }

    int setParameter(int id, float v) {
        const int group = (id >> 16) & 0xFF;
        if (group == 0)
            return setOwnParameter(id, v);
        bool handled = true;
        withEffect(
            group, [&](auto& effect) { effect.setParameter(id, v, sampleRate_); }, handled);
        return handled ? 0 : 1;
    }

    int getParameter(int id, float* out) const {
        const int group = (id >> 16) & 0xFF;
        if (group == 0)
            return getOwnParameter(id, out);
        int result = 1;
        bool handled = true;
        const_cast<Impl*>(this)->withEffect(
            group, [&](auto& effect) { result = effect.getParameter(id, out); }, handled);
        return result;
    }

    int process(const float* in, float* ref, float* out, int count) {
        if (!coefs_.processing) {
            if (count > 0 && in != out)
                std::memmove(out, in, sizeof(float) * static_cast<std::size_t>(count));
            return 0;
        }
        const bool withReference = ref && coefs_.reference;
        auto& eq = slot<MultiEQ>().effect;
        auto& noiseReduction = slot<NoiseReduction>().effect;
        auto& pitchShifter = slot<PithchShifterDelayBased>().effect;
        auto& phaseVocoder = slot<PhaseVocoder>().effect;
        auto& channelVocoder = slot<ChannelVocoder>().effect;
        auto& vibrato = slot<Vibrato>().effect;
        auto& flanger = slot<Flanger>().effect;
        auto& phaser = slot<Phaser>().effect;
        auto& ringModulator = slot<RingModulator>().effect;
        auto& chorus = slot<Chorus>().effect;
        auto& distortion = slot<Distortion>().effect;
        auto& compressor = slot<Compressor>().effect;
        auto& gate = slot<NoiseGate>().effect;
        auto& echo = slot<Echo>().effect;
        auto& reverb = slot<MooreReverb>().effect;
        auto& limiter = slot<Limiter>().effect;
        auto& peakLimiter = slot<PeakLimiter>().effect;
        for (int i = 0; i < count; ++i) {
            const float x = in[i] * coefs_.inputGain;
            float* o = &out[i];
            *o = x;
            const float magnitude = std::fabs(x);
            float d = level_ - magnitude;
            level_ = d * (d < 0 ? coefs_.levelAttack : coefs_.levelRelease) + magnitude;
            const float square = x * x;
            d = meanSquare_ - square;
            meanSquare_ = d * (d < 0 ? coefs_.rmsAttack : coefs_.rmsRelease) + square;

            eq.process(o, o);
            noiseReduction.process(o, o);
            pitchShifter.process(o, o);
            phaseVocoder.process(o, o);
            if (withReference) {
                ref[i] *= coefs_.referenceGain;
                channelVocoder.process(o, &ref[i], o);
            }
            vibrato.process(o, o);
            flanger.process(o, o);
            phaser.process(o, o);
            ringModulator.process(o, o);
            chorus.process(o, o);
            distortion.process(o, o);
            compressor.process(o, o);
            gate.process(o, o);
            echo.process(o, o);
            reverb.process(o, o);
            if (withReference)
                *o = *o * coefs_.dry + ref[i] * coefs_.wet;
            limiter.process(o, o);
            peakLimiter.process(o, o);
            *o *= coefs_.outputGain;
        }
        return 0;
    }

private:
    struct ChainParams {
        int active = 1;
        int mute = 0;
        float inGain = 0, outGain = 0;
        float levelAttack = DEFAULT_FOLLOWER_MS, levelRelease = DEFAULT_FOLLOWER_MS;
        float rmsAttack = DEFAULT_FOLLOWER_MS, rmsRelease = DEFAULT_FOLLOWER_MS;
        int referenceActive = 0;
        float referenceMix = 0, referenceLevel = 0;
    };
    struct ChainCoefs {
        int processing = 1;
        float inputGain = 1.0f, outputGain = 1.0f;
        float levelAttack = 0, levelRelease = 0, rmsAttack = 0, rmsRelease = 0;
        int reference = 0;
        float dry = 1.0f, wet = 0.0f, referenceGain = 1.0f;
    };

    int setOwnParameter(int id, float v) {
        switch (id) {
            case 1: params_.active = coefs_.processing = (v != 0.0f); break;
            case 2:
                params_.mute = (v != 0.0f);
                coefs_.outputGain = v == 0.0f ? decibelsToGain(params_.outGain) : 0.0f;
                break;
            case 3:
                params_.inGain = clampLowFirst(v, -GAIN_DB_LIMIT, GAIN_DB_LIMIT);
                coefs_.inputGain = decibelsToGain(params_.inGain);
                break;
            case 4:
                // While muted the new gain waits for the unmute.
                params_.outGain = clampLowFirst(v, -GAIN_DB_LIMIT, GAIN_DB_LIMIT);
                if (!params_.mute)
                    coefs_.outputGain = decibelsToGain(params_.outGain);
                break;
            case 5:
                params_.levelAttack = clampLowFirst(v, 0.0f, 2000.0f);
                coefs_.levelAttack = timeConstant(params_.levelAttack, sampleRate_);
                break;
            case 6:
                params_.levelRelease = clampLowFirst(v, 0.0f, 2000.0f);
                coefs_.levelRelease = timeConstant(params_.levelRelease, sampleRate_);
                break;
            case 7:
                params_.rmsAttack = clampLowFirst(v, 0.0f, 2000.0f);
                coefs_.rmsAttack = timeConstant(params_.rmsAttack, sampleRate_);
                break;
            case 8:
                params_.rmsRelease = clampLowFirst(v, 0.0f, 2000.0f);
                coefs_.rmsRelease = timeConstant(params_.rmsRelease, sampleRate_);
                break;
            case 11: params_.referenceActive = coefs_.reference = (v != 0.0f); break;
            case 12:
                params_.referenceMix = clampLowFirst(v, 0.0f, 100.0f);
                coefs_.dry = params_.referenceMix * -0.01f + 1.0f;
                coefs_.wet = 1.0f - coefs_.dry;
                break;
            case 13:
                params_.referenceLevel = clampLowFirst(v, -120.0f, 120.0f);
                coefs_.referenceGain = decibelsToGain(params_.referenceLevel);
                break;
            default: break;
        }
        return 0;
    }

    int getOwnParameter(int id, float* out) const {
        switch (id) {
            case 1: *out = static_cast<float>(params_.active); return 0;
            case 2: *out = static_cast<float>(params_.mute); return 0;
            case 3: *out = params_.inGain; return 0;
            case 4: *out = params_.outGain; return 0;
            case 5: *out = params_.levelAttack; return 0;
            case 6: *out = params_.levelRelease; return 0;
            case 7: *out = params_.rmsAttack; return 0;
            case 8: *out = params_.rmsRelease; return 0;
            case 9: *out = level_; return 0;
            case 10: *out = meanSquare_; return 0;
            case 11: *out = static_cast<float>(params_.referenceActive); return 0;
            case 12: *out = params_.referenceMix; return 0;
            case 13: *out = params_.referenceLevel; return 0;
            default: return 1;
        }
    }

    template <class F>
    void withEffect(int group, F&& function, bool& handled) {
        switch (group) {
            case 1: function(slot<Vibrato>().effect); break;
            case 2: function(slot<PithchShifterDelayBased>().effect); break;
            case 3: function(slot<Echo>().effect); break;
            case 4: function(slot<Flanger>().effect); break;
            case 5: function(slot<Phaser>().effect); break;
            case 6: function(slot<MultiEQ>().effect); break;
            case 7: function(slot<Chorus>().effect); break;
            case 8: function(slot<RingModulator>().effect); break;
            case 9: function(slot<NoiseGate>().effect); break;
            case 10: function(slot<Compressor>().effect); break;
            case 11: function(slot<Distortion>().effect); break;
            case 12: function(slot<Limiter>().effect); break;
            case 13: function(slot<MooreReverb>().effect); break;
            case 14: function(slot<PhaseVocoder>().effect); break;
            case 15: function(slot<NoiseReduction>().effect); break;
            case 16: function(slot<PeakLimiter>().effect); break;
            case 32: function(slot<ChannelVocoder>().effect); break;
            default: handled = false; break;
        }
    }

    template <class Effect>
    Slot<Effect>& slot() {
        return std::get<Slot<Effect>>(slots_);
    }

    int channelCount_ = 0;
    int sampleRate_ = 0;
    ChainParams params_;
    ChainCoefs coefs_;
    float level_ = 0.0f;
    float meanSquare_ = 0.0f;
    std::tuple<Slot<PithchShifterDelayBased>, Slot<Vibrato>, Slot<Echo>, Slot<Flanger>, Slot<Phaser>, Slot<MultiEQ>,
               Slot<Chorus>, Slot<RingModulator>, Slot<NoiseGate>, Slot<Compressor>, Slot<Distortion>, Slot<Limiter>,
               Slot<MooreReverb>, Slot<PhaseVocoder>, Slot<NoiseReduction>, Slot<PeakLimiter>, Slot<ChannelVocoder>>
        slots_;
};

AudioChainMain::AudioChainMain() : impl_(std::make_unique<Impl>()) {}
AudioChainMain::~AudioChainMain() = default;

int AudioChainMain::init(int channelCount, int sampleRate) { return impl_->init(channelCount, sampleRate); }
int AudioChainMain::clear() { return impl_->clear(); }
int AudioChainMain::setParameter(int id, float value) { return impl_->setParameter(id, value); }
int AudioChainMain::getParameter(int id, float* value) const { return impl_->getParameter(id, value); }
int AudioChainMain::process(const float* in, float* out, int count) { return impl_->process(in, nullptr, out, count); }
int AudioChainMain::process(const float* in, float* reference, float* out, int count) {
    return impl_->process(in, reference, out, count);
}

}  // namespace BV::AudioChain
