// Readers and writers that record what the relay sends them.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "testing/base/Eventually.h"

namespace QuorTesting {

using namespace std::chrono_literals;

template <typename State>
class Recorder {
public:
    // The timeout is generous: a loaded machine may take long, a passing test
    // never waits for it.
    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = 30000ms) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return pred(state); });
    }
    template <typename Fn>
    void update(Fn fn) {
        {
            std::lock_guard lock(mutex);
            fn(state);
        }
        changed.notify_all();
    }
    State snapshot() {
        std::lock_guard lock(mutex);
        return state;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    State state{};
};

struct ReceivedFrame {
    VCam::Types::VideoFormat format;
    size_t size = 0;
    uint32_t counter = 0;         // first four bytes
    bool matchesDemo = false;     // the demonstration picture, byte for byte
    bool matchesCounter = false;  // the counter pattern, byte for byte
    std::chrono::steady_clock::time_point at;
};

// The writer's test pattern: every byte derived from the frame counter.
inline void stampCounter(uint8_t* bytes, size_t size, uint32_t counter) {
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 7 + counter) & 0xFF);
    std::memcpy(bytes, &counter, sizeof counter);
}

inline bool hasCounterPattern(const uint8_t* bytes, size_t size, uint32_t counter) {
    for (size_t i = sizeof counter; i < size; ++i)
        if (bytes[i] != uint8_t((i * 7 + counter) & 0xFF))
            return false;
    return true;
}

struct ReaderState {
    std::vector<ReceivedFrame> frames;
};

struct WriterState {
    std::vector<uint64_t> counts;
    std::vector<std::pair<bool, std::string>> sessions;
};

}  // namespace QuorTesting
