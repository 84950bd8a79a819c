/*
 * Runs decoding as a chain of tasks on the decoder's own one-thread queue: play() queues the first
 * step from idle, and each step decodes a chunk, posts its delivery to the pool and schedules its
 * successor after the pacing delay. pause() and stop() only request a stop; the next step sees the
 * request and goes idle. Seeks and opens pass through the same queue, so they fall between steps.
 * Queued tasks hold weak pointers, so a pending step doesn't keep the decoder alive.
 */
#include "Src/Audio/StreamPlayer/AudioToolbox/AudioToolboxAudioDecoder.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Audio/StreamPlayer/AudioToolbox/internal/DecoderImpl.h"

namespace BV::Audio {

AudioToolboxAudioDecoder::AudioToolboxAudioDecoder(std::shared_ptr<Threading::ThreadPool> pool)
    : impl_(std::make_shared<Impl>(std::move(pool))) {}

AudioToolboxAudioDecoder::~AudioToolboxAudioDecoder() = default;

void AudioToolboxAudioDecoder::open(const std::string& path, SharedResourceAccessor accessor) {
    // After every step already queued: a last step may still read the old file.
    std::exception_ptr failure;
    Impl* impl = impl_.get();
    impl->queue->runSync([impl, &path, &accessor, &failure] {
        try {
            impl->open(path, std::move(accessor));
        } catch (...) {
            // Carried over by hand and rethrown on the caller's thread once runSync() returns.
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

void AudioToolboxAudioDecoder::play(int loops) {
    const auto calledAt = std::chrono::steady_clock::now();
    // Only IDLE means that no step is pending. After STOP_REQUESTED one still is, and it carries
    // on when it finds PLAYING, so a second loop must not be started.
    const int previous = impl_->state.exchange(DecoderState::PLAYING);
    const bool restart = previous == DecoderState::STOP_REQUESTED || previous == DecoderState::IDLE;
    std::weak_ptr<Impl> weakImpl = impl_;
    // Queued ahead of the first step, so that step already finds the new pacing and loop count.
    impl_->queue->runAsync([weakImpl, restart, loops, calledAt] {
        if (auto impl = weakImpl.lock()) {
            if (restart)
                impl->restartPacing(calledAt);
            impl->loops.store(loops);
        }
    });
    if (previous == DecoderState::IDLE) {
        std::weak_ptr<AudioToolboxAudioDecoder> weakSelf = weak_from_this();
        impl_->queue->runAsync([weakSelf, weakImpl] { step(weakSelf, weakImpl); });
    }
    BV_LOG_DEBUG("[StreamPlayer] Play \n");
}

void AudioToolboxAudioDecoder::scheduleStep(const std::weak_ptr<AudioToolboxAudioDecoder>& decoder,
                                            const std::weak_ptr<Impl>& weakImpl) {
    auto impl = weakImpl.lock();
    if (!impl)
        return;
    const std::int64_t delay = impl->nextStepDelayMs();
    BV_LOG_DEBUG("[Audio-debug] Schedule decoding samples\n");
    impl->queue->runAsyncAfter(static_cast<double>(delay) / 1000.0, [decoder, weakImpl] { step(decoder, weakImpl); });
}

void AudioToolboxAudioDecoder::step(std::weak_ptr<AudioToolboxAudioDecoder> decoder, std::weak_ptr<Impl> weakImpl) {
    auto impl = weakImpl.lock();
    if (!impl || decoder.expired())
        return;
    // Compare and exchange, so that a play() arriving just before wins: the state is then PLAYING
    // and the loop goes on.
    int expected = DecoderState::STOP_REQUESTED;
    if (impl->state.compare_exchange_strong(expected, DecoderState::IDLE))
        return;
    AudioChunkPtr chunk;
    try {
        chunk = impl->decodeChunk();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("[StreamPlayer] Decoding failed: %s\n", error.what());
    }
    if (!chunk) {
        // No file (it did not open) or a failed rewind: the loop ends silently.
        impl->state.store(DecoderState::IDLE);
        return;
    }
    // A chunk counts in full even when its tail is silence, because it takes just as long to play.
    impl->deliveredFrames.fetch_add(static_cast<std::int64_t>(CHUNK_SAMPLES));
    impl->pool->runAsync([decoder, chunk = std::move(chunk)] {
        if (auto self = decoder.lock())
            for (IAudioDataConsumer* consumer : self->consumers_)
                consumer->processAudio(chunk);
    });
    scheduleStep(decoder, weakImpl);
}

void AudioToolboxAudioDecoder::pause() {
    BV_LOG_DEBUG("[StreamPlayer] Pause \n");
    int expected = DecoderState::PLAYING;
    // Only PLAYING may change. Turning IDLE into STOP_REQUESTED would make the next play() wait
    // for a step that nobody queued.
    impl_->state.compare_exchange_strong(expected, DecoderState::STOP_REQUESTED);
}

void AudioToolboxAudioDecoder::stop() {
    BV_LOG_DEBUG("[StreamPlayer] Stop \n");
    int expected = DecoderState::PLAYING;
    impl_->state.compare_exchange_strong(expected, DecoderState::STOP_REQUESTED);
    std::weak_ptr<Impl> weakImpl = impl_;
    // The rewind waits for a step already running, which would otherwise move the read position on
    // again.
    impl_->queue->runAsync([weakImpl] {
        if (auto impl = weakImpl.lock())
            impl->seekToFrame(0, true);
    });
}

// decodeChunk() counts loops down, so this continues with the passes that are left.
void AudioToolboxAudioDecoder::resume() { play(impl_->loops.load()); }

bool AudioToolboxAudioDecoder::isPlaying() const { return impl_->state.load() == DecoderState::PLAYING; }

void AudioToolboxAudioDecoder::setPosition(float seconds) {
    const float duration = getDuration();
    // NaN would pass through clamp unchanged, so it becomes 0 first. The frame is counted at the
    // file's rate, not the output rate: 1.5 s of a 48000 Hz file is frame 72000.
    seconds = std::clamp(std::isnan(seconds) ? 0.0f : seconds, 0.0f, duration);
    const auto frame = static_cast<std::int64_t>(static_cast<double>(seconds) * impl_->fileRate());
    std::weak_ptr<Impl> weakImpl = impl_;
    impl_->queue->runAsync([weakImpl, frame] {
        if (auto impl = weakImpl.lock())
            impl->seekToFrame(frame, true);
    });
}

float AudioToolboxAudioDecoder::getPosition() const { return impl_->getPosition(); }
float AudioToolboxAudioDecoder::getDuration() const { return impl_->getDuration(); }
void AudioToolboxAudioDecoder::setSampleRate(int rate) { impl_->setSampleRate(rate); }
void AudioToolboxAudioDecoder::setupOutputFormat(int rate, unsigned channels) {
    impl_->setupOutputFormat(rate, channels);
}
void AudioToolboxAudioDecoder::setChannelVolume(int channel, float volume) { impl_->setChannelVolume(channel, volume); }

std::shared_ptr<IAudioDataDecoder> DecoderFactory::createAudioDataDecoder(std::shared_ptr<Threading::ThreadPool> pool) {
    return std::make_shared<AudioToolboxAudioDecoder>(std::move(pool));
}

}  // namespace BV::Audio
