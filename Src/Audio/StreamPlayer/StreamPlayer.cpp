/*
 * Puts a state machine in front of the decoder, the speaker output and the chain output. Calls
 * check and change state_ on the caller's thread, while the work is queued on a one-thread pool in
 * call order; calls that don't fit the state do nothing. state_ therefore tells what was asked
 * for, not what the decoder has reached. Getters block until the pool has run their task, and
 * decoded chunks reach both outputs on that same pool.
 */
#include "Src/Audio/StreamPlayer/StreamPlayer.h"

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Audio/StreamPlayer/AudioToolbox/AudioToolboxAudioDecoder.h"

namespace BV::Audio {

using namespace PlayerState;

// An expired factory and one that returns null end alike, in an exception, so no player exists
// without a speaker output.
std::shared_ptr<ISpeakerAudioOutput> SpeakerOutputFactory::createSpeakerAudioOutput(
    const std::weak_ptr<ISpeakerOutputFactory>& factory, std::shared_ptr<Threading::ThreadPool> pool) {
    auto locked = factory.lock();
    if (!locked)
        throw NotImplementedException();
    auto output = locked->createSpeakerOutput(std::move(pool));
    if (!output)
        throw NotImplementedException();
    return output;
}

StreamPlayer::StreamPlayer(const std::weak_ptr<ISpeakerOutputFactory>& factory) : StreamPlayer(factory, nullptr) {}

// An empty makeDecoder selects the platform decoder. Decoder and speaker get the same pool, so
// chunk deliveries and transport calls take turns on it.
StreamPlayer::StreamPlayer(const std::weak_ptr<ISpeakerOutputFactory>& factory, DecoderMaker makeDecoder)
    : pool_(Threading::ThreadPool::createThreadPool(1, "streamPlayer", Threading::ThreadPriority::UserInteractive,
                                                    {true, true, 1.0})),
      chainOutput_(std::make_shared<ChainOutput>()),
      decoder_(makeDecoder ? makeDecoder(pool_) : DecoderFactory::createAudioDataDecoder(pool_)),
      speakerOutput_(SpeakerOutputFactory::createSpeakerAudioOutput(factory, pool_)) {
    // The decoder keeps raw pointers, so both outputs must outlive its deliveries.
    decoder_->addAudioDataConsumer(speakerOutput_.get());
    decoder_->addAudioDataConsumer(chainOutput_.get());
}

StreamPlayer::~StreamPlayer() {
    auto decoder = std::move(decoder_);
    auto speaker = std::move(speakerOutput_);
    auto chain = std::move(chainOutput_);
    // Tasks queued earlier finish first, and the caller waits. The decoder is released before the
    // outputs it points to; a delivery still queued then finds its weak pointer expired and does
    // nothing.
    pool_->runSync([&decoder, &speaker, &chain] {
        decoder->stop();
        speaker->stop();
        decoder.reset();
        speaker.reset();
        chain.reset();
    });
}

void StreamPlayer::open(const std::string& path) {
    const std::string device = DeviceProperties::getFullDeviceName();
    // Leaves state_ as it was, so on a NEW player a following play() is ignored too.
    if (AudioDeviceBlacklist::blacklist().count(device) && IO::File::getFileExtension(path) == "mp3") {
        BV_LOG_ERROR("[StreamPlayer] Device in blacklist: %s", device.c_str());
        return;
    }
    if (state_ != NEW && state_ != STOPPED)
        return;
    // The accessor is fetched now, on the caller's thread. The task owns copies of the decoder
    // pointer and path, because it runs after this call has returned.
    pool_->runAsync([decoder = decoder_, path, accessor = FileUtils::getPathAccessor(path)]() mutable {
        // The caller has long returned: a file that does not open leaves the player silent.
        try {
            decoder->open(path, std::move(accessor));
        } catch (const std::exception& error) {
            BV_LOG_ERROR("[StreamPlayer] Cannot open %s: %s\n", path.c_str(), error.what());
        }
    });
    // Set without knowing the outcome. If the file fails to open, play() is still accepted, and
    // the decoder's first step gets no chunk and goes idle.
    state_ = OPENED;
}

void StreamPlayer::play(int loops) {
    if (state_ != OPENED && state_ != STOPPED)
        return;
    // AudioToolboxAudioDecoder ignores this flag and goes by the count passed to play(), where -1
    // repeats without end. A decoder from makeDecoder may use it.
    if (loops <= 0)
        pool_->runAsync([decoder = decoder_] { decoder->setLoop(true); });
    pool_->runAsync([decoder = decoder_, speaker = speakerOutput_, loops] {
        decoder->play(loops);
        speaker->play(loops);
    });
    state_ = PLAYING;
}

void StreamPlayer::setLoop(bool loop) {
    if (state_ == PLAYING || state_ == RESUMED)
        return;
    pool_->runAsync([decoder = decoder_, loop] { decoder->setLoop(loop); });
}

void StreamPlayer::pause() {
    if (state_ != PLAYING && state_ != RESUMED)
        return;
    pool_->runAsync([decoder = decoder_, speaker = speakerOutput_] {
        decoder->pause();
        speaker->pause();
    });
    state_ = PAUSED;
}

// A paused player is not stopped by this and stays PAUSED until resume(). The decoder rewinds, so
// the next play() starts from the beginning, and the chain drops what it had buffered.
void StreamPlayer::stop() {
    if (state_ != PLAYING && state_ != RESUMED)
        return;
    pool_->runAsync([decoder = decoder_, speaker = speakerOutput_, chain = chainOutput_] {
        decoder->stop();
        speaker->stop();
        chain->reset();
    });
    state_ = STOPPED;
}

void StreamPlayer::resume() {
    if (state_ != PAUSED)
        return;
    pool_->runAsync([decoder = decoder_, speaker = speakerOutput_] {
        // Continues with the loops left, unlike play(), which sets a new count.
        decoder->resume();
        speaker->resume();
    });
    state_ = RESUMED;
}

void StreamPlayer::setPosition(float seconds) {
    if (state_ == NEW)
        return;
    pool_->runAsync([decoder = decoder_, seconds] { decoder->setPosition(seconds); });
}

float StreamPlayer::getPosition() const {
    if (state_ == NEW)
        return 0.0f;
    float position = 0.0f;
    // A setPosition() made just before may not show yet: the pool only passes the seek on to the
    // decoder's own queue.
    pool_->runSync([this, &position] { position = decoder_->getPosition(); });
    return position;
}

float StreamPlayer::getDuration() const {
    if (state_ == NEW)
        return 0.0f;
    float duration = 0.0f;
    pool_->runSync([this, &duration] { duration = decoder_->getDuration(); });
    return duration;
}

void StreamPlayer::setChannelVolume(int channel, float volume) {
    if (state_ == NEW)
        return;
    // Runs after an earlier open(), which holds the pool until the file is open, so the channel is
    // checked against the new file's format.
    pool_->runAsync([decoder = decoder_, channel, volume] { decoder->setChannelVolume(channel, volume); });
}

void StreamPlayer::setFeatureFlags(int flags) {
    pool_->runAsync([decoder = decoder_, speaker = speakerOutput_, flags] {
        decoder->setFeatureFlags(flags);
        speaker->setFeatureFlags(flags);
    });
}

// Reaches the speaker directly on the caller's thread instead of through the pool, hence the
// refusal while chunks are being delivered.
void StreamPlayer::setProcessCallback(ProcessCallback callback) {
    if (state_ == PLAYING || state_ == RESUMED)
        return;
    speakerOutput_->setProcessCallback(std::move(callback));
}

void StreamPlayer::setVolume(float volume) {
    pool_->runAsync([speaker = speakerOutput_, volume] { speaker->setVolume(volume); });
}

float StreamPlayer::getVolume() const {
    float volume = 0.0f;
    pool_->runSync([this, &volume] { volume = speakerOutput_->getVolume(); });
    return volume;
}

bool StreamPlayer::isPlaying() const {
    bool playing = false;
    // Asks the decoder because state_ stays PLAYING when a file ends by itself; play() is then
    // accepted again only after stop().
    pool_->runSync([this, &playing] { playing = decoder_->isPlaying(); });
    return playing;
}

void StreamPlayer::setSampleRate(int rate) {
    // A rate set while NEW is the one that open() then asks the file to be converted to.
    if (state_ != NEW && state_ != OPENED)
        return;
    pool_->runAsync([decoder = decoder_, speaker = speakerOutput_, rate] {
        decoder->setSampleRate(rate);
        speaker->setSampleRate(rate);
    });
}

void StreamPlayer::getAudioBuffer(float* out, std::size_t n) {
    // Leaves out untouched, so the caller can't count on zeros before the first open().
    if (state_ == NEW)
        return;
    pool_->runSync([this, out, n] { chainOutput_->getAudioBuffer(out, n); });
}

void StreamPlayer::onRecordingStarted() {
    if (state_ == NEW)
        return;
    // Queued because the chain's flag and buffer belong to the pool, so they change between
    // deliveries and never during one.
    pool_->runAsync([chain = chainOutput_] { chain->startAudioChainEvent(); });
}

void StreamPlayer::onRecordingStopped() {
    if (state_ == NEW)
        return;
    pool_->runAsync([chain = chainOutput_] { chain->stopAudioChainEvent(); });
}

}  // namespace BV::Audio
