#pragma once
// The lens's audio effect chain: input gain, two level followers, seventeen
// effects in a fixed order, an optional reference (carrier) input and an
// output gain, one mono sample at a time. Every setting is one float
// addressed by an id: group (bits 16-23) × 65536 + number; group 0 is the
// chain itself. strToIntKeyMap names the ids lenses use.
//
// No lock: the owner serialises every call. process allocates nothing.

#include <memory>
#include <string>
#include <unordered_map>

namespace BV::AudioChain {

class AudioChainMain {
public:
    AudioChainMain();
    ~AudioChainMain();
    AudioChainMain(const AudioChainMain&) = delete;
    AudioChainMain& operator=(const AudioChainMain&) = delete;

    // Every parameter of the chain and its effects to its default, every
    // effect inactive, every delay line empty. Must run first.
    int init(int channelCount, int sampleRate);
    int clear();
    // 1 for an id of an unassigned group; 0 otherwise (values are clamped).
    int setParameter(int id, float value);
    // 1 (nothing written) for an id nobody has.
    int getParameter(int id, float* value) const;
    int process(const float* in, float* out, int count);
    // The reference samples are scaled in place when the reference is on.
    int process(const float* in, float* reference, float* out, int count);

    static const std::unordered_map<std::string, int>& strToIntKeyMap();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::AudioChain
