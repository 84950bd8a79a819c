/*
 * Decodes the current item's sound on a worker thread into a ring of interleaved samples, and
 * mixes it into the output's buffers in step with the playback clock. The worker (run) owns the
 * reader and fills the ring; render asks the timeline callback what is heard at a given moment,
 * then pads, drops or copies frames to match. render does no decoding: it leaves a request under
 * lock_ and wakes the worker, which seeks or changes reader. The ring, its start time and the
 * request flags are shared under lock_.
 */
#include "platform/avfoundation/internal/PlayerAudio.h"

#include <algorithm>
#include <cmath>

#include "platform/avfoundation/AudioTrackReader.h"

namespace Platform::AV {

namespace {

namespace Out = AudioQueue::OutputFormat;

std::size_t framesOf(double seconds) {
    // Negative spans give 0, as a cast to the unsigned type would not.
    return seconds <= 0 ? 0 : static_cast<std::size_t>(std::llround(seconds * Out::SAMPLE_RATE));
}

bool hasAudioTrack(const std::shared_ptr<Asset>& asset) {
    return asset && asset->loadValues() && !asset->tracksWithMediaType(MediaType::Audio).empty();
}

}  // namespace

std::shared_ptr<PlayerAudio> PlayerAudio::create(TimelineReader timeline) {
    std::shared_ptr<PlayerAudio> audio(new PlayerAudio(std::move(timeline)));
    // Set before the thread starts, because switchTo locks self_ to attach to the output. The
    // thread gets a raw pointer, so it does not keep the object alive.
    audio->self_ = audio;
    audio->thread_ = std::thread([raw = audio.get()] { raw->run(); });
    return audio;
}

PlayerAudio::PlayerAudio(TimelineReader timeline) : timeline_(std::move(timeline)) {}

PlayerAudio::~PlayerAudio() { stop(); }

void PlayerAudio::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The worker uses output_ without the lock, so it is touched here only after the join.
    if (thread_.joinable())
        thread_.join();
    if (output_) {
        AudioQueue::OutputQueue::shared().detach(*output_);
        output_.reset();
    }
}

void PlayerAudio::itemChanged() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        itemChanged_ = true;
    }
    wake_.notify_all();
}

// The caller holds lock_. reseekPending_ outlives reseekAt_: it stays set until new frames arrive
// or the reader has none, so one jump causes one seek.
void PlayerAudio::requestReseek(double mediaTime) {
    if (reseekPending_)
        return;  // the ring is filling from the last one
    reseekAt_ = mediaTime;
    reseekPending_ = true;
    wake_.notify_all();
}

// The caller holds lock_. ringStart_ is the media time of the frame at head_, so both move
// together: dropping 0.1 s from a ring starting at 10.0 leaves it at 10.1. The consumed front is
// erased only once it exceeds half the ring, which keeps small drops cheap.
void PlayerAudio::dropFrames(std::size_t frames) {
    frames = std::min(frames, bufferedFrames());
    head_ += frames;
    ringStart_ += static_cast<double>(frames) / Out::SAMPLE_RATE;
    if (head_ * Out::CHANNELS * 2 > ring_.size()) {
        ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_ * Out::CHANNELS));
        head_ = 0;
    }
}

void PlayerAudio::switchTo(const std::shared_ptr<Asset>& asset, double mediaTime) {
    reader_.reset();
    readerAsset_ = asset;
    if (hasAudioTrack(asset)) {
        std::string error;
        reader_ = AudioTrackReader::create(asset, error);
    }
    if (reader_ && mediaTime > 0)
        reader_->seek(mediaTime);
    {
        std::lock_guard<std::mutex> guard(lock_);
        ringAsset_ = reader_ ? asset : nullptr;
        ring_.clear();
        head_ = 0;
        ended_ = false;
        reseekAt_.reset();
        // Keeps render silent until the first chunk of the new asset is in.
        reseekPending_ = reader_ != nullptr;
    }
    // The device stays closed for silent videos.
    std::shared_ptr<PlayerAudio> self = self_.lock();
    if (reader_ && !output_ && self)
        output_ = AudioQueue::OutputQueue::shared().attach(self);
    else if (!reader_ && output_) {
        AudioQueue::OutputQueue::shared().detach(*output_);
        output_.reset();
    }
}

void PlayerAudio::run() {
    const std::size_t ahead = framesOf(AHEAD_SECONDS);
    for (;;) {
        std::optional<double> reseek;
        bool changed = false;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [&] {
                return stopping_ || itemChanged_ || reseekAt_ || (reader_ && !ended_ && bufferedFrames() < ahead);
            });
            if (stopping_)
                return;
            changed = itemChanged_;
            itemChanged_ = false;
            reseek = reseekAt_;
            reseekAt_.reset();
        }
        if (changed) {
            const Timeline now = timeline_(std::chrono::steady_clock::now());
            // Items sharing an asset keep the reader and the ring; render then sees the clock jump
            // and asks for a seek.
            if (now.asset != readerAsset_) {
                switchTo(now.ready ? now.asset : nullptr, now.mediaTime);
                continue;
            }
        }
        if (!reader_)
            continue;
        if (reseek) {
            // Seeking and reading run without lock_, so render does not wait for the decoder.
            const bool sought = reader_->seek(*reseek);
            std::lock_guard<std::mutex> guard(lock_);
            ring_.clear();
            head_ = 0;
            ended_ = !sought;
            reseekPending_ = sought;
            continue;
        }
        chunk_.clear();
        double start = 0;
        const std::size_t frames = reader_->read(chunk_, start);
        std::lock_guard<std::mutex> guard(lock_);
        if (reseekAt_)
            continue;  // the clock moved on meanwhile: these frames are of the old place
        if (frames == 0) {
            ended_ = true;
            reseekPending_ = false;
            continue;
        }
        // Only an empty ring takes its start time from the chunk; later chunks are taken to follow
        // on directly.
        if (bufferedFrames() == 0) {
            ring_.clear();
            head_ = 0;
            ringStart_ = start;
        }
        ring_.insert(ring_.end(), chunk_.begin(), chunk_.end());
        reseekPending_ = false;
    }
}

void PlayerAudio::render(float* mix, std::uint32_t frames, std::chrono::steady_clock::time_point heardAt) {
    const Timeline timeline = timeline_(heardAt);
    std::lock_guard<std::mutex> guard(lock_);
    if (timeline.asset != ringAsset_) {
        itemChanged_ = true;
        wake_.notify_all();
        return;
    }
    if (!timeline.audible || !ringAsset_ || reseekPending_)
        return;
    const double t = timeline.mediaTime;
    const std::size_t buffered = bufferedFrames();
    // A drained ring has ringStart_ at the track's end: after an end at 30 s, a clock at 31 asks
    // for nothing, while one back at 0 asks for a seek.
    if (buffered == 0) {
        // Decoding fell behind the clock, or the track ended and the clock went back (a loop).
        if (!ended_ || t < ringStart_ - TOLERANCE_SECONDS)
            requestReseek(t);
        return;
    }
    const double ringEnd = ringStart_ + static_cast<double>(buffered) / Out::SAMPLE_RATE;
    if (t < ringStart_ - RESEEK_SECONDS || t > ringEnd + RESEEK_SECONDS) {
        requestReseek(t);  // the clock jumped: a seek or a loop
        return;
    }
    // With the ring starting at 10.2 and the clock at 10.0, 0.2 s of the mix is left untouched,
    // capped at this buffer's length.
    std::size_t pad = 0;
    if (t < ringStart_ - TOLERANCE_SECONDS)
        pad = std::min<std::size_t>(frames, framesOf(ringStart_ - t));  // the sound is early: wait for the clock
    else if (t > ringStart_ + TOLERANCE_SECONDS)
        dropFrames(framesOf(t - ringStart_));  // the sound is late: catch up
    const std::size_t count = std::min<std::size_t>(frames - pad, bufferedFrames());
    // Taken after the catch-up drop, which may move head_ and the samples.
    const float* from = ring_.data() + head_ * Out::CHANNELS;
    float* to = mix + pad * Out::CHANNELS;
    const float volume = timeline.volume;
    for (std::size_t i = 0; i < count * Out::CHANNELS; ++i)
        to[i] += from[i] * volume;
    dropFrames(count);
    if (bufferedFrames() < framesOf(AHEAD_SECONDS))
        wake_.notify_all();
}

}  // namespace Platform::AV
