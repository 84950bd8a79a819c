#pragma once
// The scene's copies of the host's touch and gesture input, and the double-buffered
// queue that hands each frame the input that arrived since the previous one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <glm/vec2.hpp>

namespace BV::Diorel::Input {

namespace TouchState {
constexpr int32_t BEGAN = 0;
constexpr int32_t MOVED = 1;
constexpr int32_t STATIONARY = 2;
constexpr int32_t ENDED = 3;
constexpr int32_t CANCELLED = 4;
}  // namespace TouchState

namespace GestureState {
constexpr int32_t BEGAN = 0;
constexpr int32_t CHANGED = 1;
constexpr int32_t ENDED = 2;
constexpr int32_t CANCELLED = 3;
constexpr int32_t DISCRETE = 4;
}  // namespace GestureState

struct TouchRecord {
    int32_t state = TouchState::BEGAN;
    glm::vec2 position{0.0f};
};
// One touch input event: its touches by id (walked in ascending id).
using TouchPoints = std::map<uint32_t, TouchRecord>;

// One gesture input event; `translation` and `touchCount` are the pan's, `scale` the
// pinch's and `rotation` the rotate gesture's, each accumulated since the gesture began.
// The event's TouchType bit and the host's gesture id tell concurrent gestures apart.
struct GestureRecord {
    int32_t state = GestureState::DISCRETE;
    glm::vec2 position{0.0f};
    std::vector<glm::vec2> touches;
    glm::vec2 translation{0.0f};
    float scale = 1.0f;
    float rotation = 0.0f;
    int32_t touchCount = 0;
    uint32_t touchType = 0;
    int32_t gestureId = 0;
};

namespace EventQueueLimits {
// Events one write buffer keeps; while the scene is not updated (turned off, or stalled)
// input would otherwise pile up without bound. The oldest events go first.
constexpr std::size_t MAX_PENDING_EVENTS = 1024;
}  // namespace EventQueueLimits

// Input is appended from any thread to the write buffer; once per frame the scene swaps
// the buffers, and readers on the scene thread see the read buffer until the next swap.
template <typename Record>
class EventQueue {
public:
    explicit EventQueue(std::size_t capacity = EventQueueLimits::MAX_PENDING_EVENTS) : capacity_(capacity) {}

    void push(Record record) {
        std::lock_guard lock(writeMutex_);
        auto& buffer = buffers_[writeIndex_];
        if (buffer.size() >= capacity_) {
            buffer.pop_front();
            ++dropped_;
        }
        buffer.push_back(std::move(record));
    }
    // The events written since the previous swap become the read buffer; the older ones go.
    // Returns how many events the write buffer had to drop since the previous swap.
    std::size_t swap() {
        std::lock_guard read(readMutex_);
        std::lock_guard write(writeMutex_);
        readIndex_ = writeIndex_;
        writeIndex_ = 1 - writeIndex_;
        buffers_[writeIndex_].clear();
        const std::size_t dropped = dropped_;
        dropped_ = 0;
        return dropped;
    }
    // Calls `visit` with each record of the read buffer, in arrival order, under the read
    // lock, so that no swap moves the buffer during the walk; the lock is released also when
    // `visit` throws.
    template <typename Visit>
    void forEachCurrent(Visit&& visit) const {
        std::lock_guard lock(readMutex_);
        for (const Record& record : buffers_[readIndex_])
            visit(record);
    }
    // Copies the read buffer into `out` (its storage kept) under the read lock, for readers
    // that keep the records past the walk.
    void copyCurrent(std::vector<Record>& out) const {
        std::lock_guard lock(readMutex_);
        out.assign(buffers_[readIndex_].begin(), buffers_[readIndex_].end());
    }
    std::size_t currentSize() const {
        std::lock_guard lock(readMutex_);
        return buffers_[readIndex_].size();
    }

private:
    mutable std::mutex readMutex_;
    std::mutex writeMutex_;
    std::array<std::deque<Record>, 2> buffers_;
    int readIndex_ = 0;
    int writeIndex_ = 1;
    std::size_t capacity_;
    std::size_t dropped_ = 0;
};

}  // namespace BV::Diorel::Input
