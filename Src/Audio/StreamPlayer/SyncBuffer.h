#pragma once
// A queue of decoded chunks read in any count of samples. No lock: its owner
// serialises every call. It holds at most MAX_CHUNKS chunks; beyond that the
// oldest is dropped (a recording with no reader must not grow without end).

#include <cstddef>
#include <cstdint>
#include <deque>

#include "Src/Audio/StreamPlayer/AudioInterfaces.h"

namespace BV::Audio {

class SyncBuffer {
public:
    static constexpr std::size_t MAX_CHUNKS = 64;  // about 6 s at 44.1 kHz

    explicit SyncBuffer(std::size_t chunkSize) : chunkSize_(chunkSize) {}

    void push(AudioChunkPtr chunk);
    // Copies n (≤ the chunk size) samples, zeros where none are left; the count that were real.
    std::size_t readBuffer(std::int16_t* destination, std::size_t n);
    std::size_t sampleCount() const;
    void clean();

private:
    std::deque<AudioChunkPtr> queue_;
    std::size_t offset_ = 0;
    std::size_t chunkSize_;
    AudioChunkPtr current_;
    bool overflowWarned_ = false;
};

}  // namespace BV::Audio
