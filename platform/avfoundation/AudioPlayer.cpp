/*
 * Plays one sound through an inner Player that holds a single PlayerItem. Both factories end in
 * make, which loads the asset, decodes a first block as a test and only then builds the player and
 * ties the item's end to playedToEnd. The play state and the loop count are shared with the
 * player's thread under lock_, which is let go before the inner player or the handler is called. A
 * loop is a seek to zero and another play, counted here and unknown to the inner player.
 */
#include "platform/avfoundation/AudioPlayer.h"

#include <algorithm>
#include <filesystem>

#include "platform/avfoundation/AudioTrackReader.h"

namespace Platform::AV {

namespace {

const CMTime ZERO = CMTimeMake(0, 1);

void setError(Error* error, std::int64_t code, std::string description) {
    if (error)
        *error = Error{AudioPlayerError::OSSTATUS_DOMAIN, code, std::move(description)};
}

}  // namespace

AudioPlayer::AudioPlayer(std::shared_ptr<Asset> asset, std::string fileTypeHint)
    : asset_(std::move(asset)), fileTypeHint_(std::move(fileTypeHint)) {}

// The asset is dereferenced at once, so it must not be null.
std::shared_ptr<AudioPlayer> AudioPlayer::make(const std::shared_ptr<Asset>& asset, std::string hint, Error* error) {
    if (!asset->loadValues()) {
        if (asset->isUnsupportedFileType())
            setError(error, AudioPlayerError::UNSUPPORTED_FILE_TYPE,
                     "The operation couldn't be completed. (" + asset->error() + ")");
        else
            setError(error, AudioPlayerError::INVALID_FILE, asset->error());
        return nullptr;
    }
    // As the system's player does, the file must give sound before the player exists.
    std::string failure;
    std::unique_ptr<AudioTrackReader> reader = AudioTrackReader::create(asset, failure);
    std::vector<float> probe;
    double start = 0;
    if (!reader || reader->read(probe, start) == 0) {
        setError(error, AudioPlayerError::INVALID_FILE,
                 failure.empty() ? (reader ? reader->error() : std::string("No sound")) : failure);
        return nullptr;
    }
    std::shared_ptr<AudioPlayer> player(new AudioPlayer(asset, std::move(hint)));
    player->item_ = PlayerItem::create(asset);
    // The item keeps this observer and the player keeps the item: a shared pointer in the capture
    // would close a cycle, and the destructor would never run.
    std::weak_ptr<AudioPlayer> weak = player;
    player->endToken_ = player->item_->addPlayedToEndObserver([weak] {
        if (auto strong = weak.lock())
            strong->playedToEnd();
    });
    player->player_ = Player::create(player->item_);
    return player;
}

// With the error_code overload a path that cannot be examined counts as a missing file instead of
// throwing.
std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfFile(const std::string& path, Error* error) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        setError(error, AudioPlayerError::FILE_NOT_FOUND, "No file at " + path);
        return nullptr;
    }
    return make(Asset::withFilePath(path), {}, error);
}

std::shared_ptr<AudioPlayer> AudioPlayer::initWithData(std::shared_ptr<const void> owner, const std::uint8_t* bytes,
                                                       std::size_t length, const std::string& fileTypeHint,
                                                       Error* error) {
    return make(Asset::withData(std::move(owner), bytes, length, fileTypeHint), fileTypeHint, error);
}

AudioPlayer::~AudioPlayer() {
    // A notice already under way may still call the observer after its removal; its weak pointer
    // then no longer locks.
    if (item_)
        item_->removeObserver(endToken_);
}

bool AudioPlayer::prepareToPlay() { return player_ != nullptr; }

bool AudioPlayer::play() {
    {
        // The state is set before the player starts: playedToEnd ignores an end that arrives while
        // playing_ is false.
        std::lock_guard<std::mutex> guard(lock_);
        playing_ = true;
        loopsLeft_ = numberOfLoops_;
    }
    player_->play();
    return true;
}

void AudioPlayer::pause() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        playing_ = false;
    }
    player_->pause();
}

void AudioPlayer::stop() { pause(); }

bool AudioPlayer::isPlaying() const {
    std::lock_guard<std::mutex> guard(lock_);
    return playing_;
}

double AudioPlayer::duration() const { return CMTimeGetSeconds(asset_->duration()); }

double AudioPlayer::currentTime() const { return CMTimeGetSeconds(player_->currentTime()); }

void AudioPlayer::setCurrentTime(double seconds) {
    // Negative times become 0, and 1.5 s becomes 1500000 at a timescale of 1000000.
    player_->seekToTime(CMTimeMakeWithSeconds(std::max(0.0, seconds), 1000000), ZERO, ZERO, nullptr);
}

float AudioPlayer::volume() const { return player_->volume(); }

void AudioPlayer::setVolume(float volume) { player_->setVolume(std::clamp(volume, 0.0f, 1.0f)); }

int AudioPlayer::numberOfLoops() const {
    std::lock_guard<std::mutex> guard(lock_);
    return numberOfLoops_;
}

void AudioPlayer::setNumberOfLoops(int loops) {
    std::lock_guard<std::mutex> guard(lock_);
    numberOfLoops_ = loops;
    // A change during play starts the count afresh.
    loopsLeft_ = loops;
}

void AudioPlayer::setFinishedHandler(std::function<void(bool)> handler) {
    std::lock_guard<std::mutex> guard(lock_);
    finished_ = std::move(handler);
}

void AudioPlayer::playedToEnd() {
    std::function<void(bool)> finished;
    bool again = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A pause that got the lock first wins: no loop, no seek, no handler.
        if (!playing_)
            return;
        // With numberOfLoops_ at 2 the ends find 2, 1 and 0 left: two repeats, three plays in all.
        // A negative count is not lowered, so it repeats until paused.
        again = loopsLeft_ != 0;
        if (loopsLeft_ > 0)
            --loopsLeft_;
        playing_ = again;
        if (!again)
            finished = finished_;
    }
    // The player paused at the end; the next play (or the next call of play) starts from the top.
    player_->seekToTime(ZERO, ZERO, ZERO, nullptr);
    if (again)
        player_->play();
    else if (finished)
        finished(true);
}

}  // namespace Platform::AV
