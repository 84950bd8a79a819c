/*
 * Chunks enter whole at the back of queue_ and leave as sample runs of the reader's choosing
 * through current_, the chunk taken off the front, with offset_ marking how far it has been read.
 * A read is cut to one chunk length, so it touches two chunks at most.
 */
#include "Src/Audio/StreamPlayer/SyncBuffer.h"

#include <algorithm>
#include <cstring>

#include "Src/Common/Log.h"

namespace BV::Audio {

void SyncBuffer::push(AudioChunkPtr chunk) {
    // The bound covers queue_ alone, not the chunk being read, so dropping the front never
    // disturbs a read in progress. The warning is logged once per buffer, as clean() leaves its
    // flag set.
    if (queue_.size() >= MAX_CHUNKS) {
        queue_.pop_front();
        if (!overflowWarned_)
            BV_LOG_WARNING("[StreamPlayer] Chain buffer full, dropping the oldest sound\n");
        overflowWarned_ = true;
    }
    queue_.push_back(std::move(chunk));
}

std::size_t SyncBuffer::readBuffer(std::int16_t* destination, std::size_t n) {
    n = std::min(n, chunkSize_);
    if (current_) {
        const std::size_t available = chunkSize_ - offset_;
        if (n < available) {
            std::memcpy(destination, current_.get() + offset_, n * sizeof(std::int16_t));
            offset_ += n;
            return n;
        }
        std::memcpy(destination, current_.get() + offset_, available * sizeof(std::int16_t));
        // With chunks of 4096, offset_ 4000 and n 200, 96 samples end this chunk and 104 begin the
        // next.
        const std::size_t rest = n - available;
        if (!queue_.empty()) {
            current_ = std::move(queue_.front());
            queue_.pop_front();
            std::memcpy(destination + available, current_.get(), rest * sizeof(std::int16_t));
            offset_ = rest;
            return n;
        }
        std::fill_n(destination + available, rest, std::int16_t{0});
        current_.reset();
        offset_ = 0;
        return available;
    }
    if (queue_.empty()) {
        std::fill_n(destination, n, std::int16_t{0});
        return 0;
    }
    current_ = std::move(queue_.front());
    queue_.pop_front();
    std::memcpy(destination, current_.get(), n * sizeof(std::int16_t));
    // A full-chunk read leaves offset_ at the chunk size; the next call then finds 0 available and
    // moves on.
    offset_ = n;
    return n;
}

std::size_t SyncBuffer::sampleCount() const {
    return chunkSize_ * queue_.size() + (current_ ? chunkSize_ - offset_ : 0);
}

void SyncBuffer::clean() {
    queue_.clear();
    current_.reset();
    offset_ = 0;
}

}  // namespace BV::Audio
