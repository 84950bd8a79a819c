/*
 * Plays one video and hands out its frames as pixel buffers. prepare() builds the asset and either
 * a looping queue player or a regular one, then loads the asset's properties asynchronously; their
 * arrival starts playback. Status callbacks separately mark the player ready and seek to the
 * initial time, and copyNextFrame() then pulls the picture for the current time. Callbacks hold
 * the object weakly, so a late one finds nothing to do after destruction. One lock guards the
 * state, and it is recursive because locked methods call each other.
 */
#include "VideoIO/VideoIO/Apple/BVAVideoPlayer.h"

#include <cmath>

#include "Src/Common/Log.h"
#include "VideoIO/VideoIO/Apple/BVAAssetFactory.h"
#include "platform/foundation/NotificationCenter.h"

namespace BV {

// Posting one of these to the default notification center reaches every living player, since each
// registers for all four on creation.
const char* const BVASuspendAudioNotification = "BVASuspendAudioNotification";
const char* const BVAResumeAudioNotification = "BVAResumeAudioNotification";
const char* const BVAMuteAudioNotification = "BVAMuteAudioNotification";
const char* const BVAUnmuteAudioNotification = "BVAUnmuteAudioNotification";

namespace {

constexpr std::int32_t SEEK_TIME_SCALE = 1000;
// Asks for the exact time; with a tolerance the framework may settle on a nearby frame that is
// cheaper to reach.
const CMTime ZERO_TOLERANCE = CMTimeMake(0, 1);

}  // namespace

BVAVideoPlayer::BVAVideoPlayer(std::string path) : filepath_(std::move(path)) {}

// Observers are registered here and not in the constructor because a weak pointer exists only once
// a shared pointer owns the object. The raw pointer is just the key that the destructor uses to
// unregister.
std::shared_ptr<BVAVideoPlayer> BVAVideoPlayer::initWithFilepath(const std::string& path) {
    std::shared_ptr<BVAVideoPlayer> player(new BVAVideoPlayer(path));
    std::weak_ptr<BVAVideoPlayer> weak = player;
    auto& center = Platform::Foundation::NotificationCenter::defaultCenter();
    auto on = [&](const char* name, void (BVAVideoPlayer::*handler)()) {
        center.addObserver(player.get(), name, [weak, handler] {
            if (auto strong = weak.lock())
                ((*strong).*handler)();
        });
    };
    on(BVASuspendAudioNotification, &BVAVideoPlayer::suspendAudio);
    on(BVAResumeAudioNotification, &BVAVideoPlayer::resumeAudio);
    on(BVAMuteAudioNotification, &BVAVideoPlayer::muteAudio);
    on(BVAUnmuteAudioNotification, &BVAVideoPlayer::unmuteAudio);
    return player;
}

BVAVideoPlayer::~BVAVideoPlayer() {
    Platform::Foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // Collects what is being torn down so that it is released after the inner block has dropped
    // the lock. Destroying framework objects can run foreign code, which should not happen while
    // the lock is held.
    Retired retired;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (looper_)
            destroyLooperAndQueuePlayer(retired);
        else
            destroyRegularPlayer(retired);
        retired.push_back(std::move(asset_));
    }
}

void BVAVideoPlayer::prepare(float rate, bool loop, float initialTimeSec) {
    std::shared_ptr<Platform::AV::Asset> asset;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Takes effect once: with a player in place, a later call changes neither the rate, the
        // looping nor the start time.
        if (player_)
            return;
        persistentRate_ = rate;
        shouldLoop_ = loop;
        initialTimeSec_ = initialTimeSec;
        asset_ = BVAAssetFactory::videoPlayerAssetWithPath(filepath_);
        if (!asset_)
            BV_LOG_ERROR("[BVAVideoPlayer] Can't create video player asset with path %s\n", filepath_.c_str());
        // A missing asset does not stop the setup. createRegularPlayer then makes a player without
        // an item, and the property loading below is skipped.
        if (shouldLoop_ && supportsLooper())
            createLooperAndQueuePlayer();
        else
            createRegularPlayer();
        asset = asset_;
    }
    if (!asset)
        return;
    std::weak_ptr<BVAVideoPlayer> weak = weak_from_this();
    // Started from a local copy with the lock released, so a completion on another thread does not
    // have to wait for this method.
    asset->loadValuesAsync([weak] {
        if (auto strong = weak.lock())
            strong->propertiesLoaded();
    });
}

void BVAVideoPlayer::propertiesLoaded() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (!asset_)
            return;
        const auto video = asset_->tracksWithMediaType(Platform::AV::MediaType::Video);
        // The rate is cut to a whole number, so 29.97 becomes 29. Without a video track it is 0,
        // which isReady() still accepts as a known value.
        nativeFrameRate_ = video.empty() ? 0 : static_cast<std::int64_t>(std::trunc(video[0].nominalFrameRate));
        duration_ = asset_->duration();
        preferredTransform_ = video.empty() ? Platform::AV::AffineTransform::zero() : video[0].preferredTransform;
    }
    // This is where playback starts: it clears the pause flag and applies the stored rate, unless
    // the audio is suspended.
    resume();
}

std::shared_ptr<Platform::AV::PlayerItemVideoOutput> BVAVideoPlayer::createOutput() const {
    // Each item gets an output of its own, because an output can be attached to just one item at a
    // time.
    return std::make_shared<Platform::AV::PlayerItemVideoOutput>(OUTPUT_PIXEL_FORMAT);
}

// Runs with the lock held, from prepare() or as the fallback when looping fails. The tokens are
// kept together with the item they belong to, so that destroyRegularPlayer can detach them from
// that same item.
void BVAVideoPlayer::createRegularPlayer() {
    std::weak_ptr<BVAVideoPlayer> weak = weak_from_this();
    std::shared_ptr<Platform::AV::PlayerItem> item = asset_ ? Platform::AV::PlayerItem::create(asset_) : nullptr;
    if (item) {
        item->addOutput(createOutput());
        itemTokens_.push_back(item->addStatusObserver([weak] {
            if (auto strong = weak.lock())
                strong->itemStatusChanged();
        }));
        itemTokens_.push_back(item->addPlayedToEndObserver([weak] {
            if (auto strong = weak.lock())
                strong->playedToEnd();
        }));
    }
    observedItem_ = item;
    player_ = Platform::AV::Player::create(item);
    setupInitialAudioState();
}

// Adds no outputs here: the looper plays its own copies of the item, and looperStatusChanged
// equips those once they exist. There is no end observer either, as the looper restarts and counts
// by itself.
void BVAVideoPlayer::createLooperAndQueuePlayer() {
    std::weak_ptr<BVAVideoPlayer> weak = weak_from_this();
    auto item = Platform::AV::PlayerItem::create(asset_ ? asset_ : Platform::AV::Asset::withFilePath(""));
    player_ = Platform::AV::Player::createQueuePlayer({item});
    looper_ = Platform::AV::PlayerLooper::create(player_, item, [weak] {
        if (auto strong = weak.lock())
            strong->looperStatusChanged();
    });
    setupInitialAudioState();
}

// Moves the objects into the caller's list instead of releasing them, because the caller may still
// hold the lock. The moves leave looper_ and player_ null, which other methods take as "no
// player".
void BVAVideoPlayer::destroyLooperAndQueuePlayer(Retired& retired) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    retired.push_back(std::move(looper_));
    if (player_)
        player_->removeAllItems();
    retired.push_back(std::move(player_));
}

void BVAVideoPlayer::destroyRegularPlayer(Retired& retired) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The observers must go while the item is still held; afterwards the tokens have nothing to be
    // removed from.
    if (observedItem_)
        for (Platform::AV::ObserverToken token : itemTokens_)
            observedItem_->removeObserver(token);
    itemTokens_.clear();
    retired.push_back(std::move(observedItem_));
    if (player_)
        player_->replaceCurrentItem(nullptr);
    retired.push_back(std::move(player_));
}

// Carries the recorded state over to a new player, including the one that replaces a failed
// looper. With the suspended flag already set, suspendAudio() still pauses the new player through
// updateRate(). Muting comes last and ends at volume 0, while lastVolume_ keeps the level to
// return to.
void BVAVideoPlayer::setupInitialAudioState() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (isSuspended_)
        suspendAudio();
    setVolume(lastVolume_);
    if (isMuted_)
        muteAudio();
}

// Pause and suspension are separate flags, and either one stops playback. With a stored rate of 2,
// resume() during a suspension still leaves the player paused, and resumeAudio() then brings back
// 2.
void BVAVideoPlayer::updateRate() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!player_)
        return;
    if (isPaused_ || isSuspended_)
        player_->pause();
    else
        player_->setRate(persistentRate_);
}

void BVAVideoPlayer::pause() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    isPaused_ = true;
    updateRate();
}

void BVAVideoPlayer::resume() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    isPaused_ = false;
    updateRate();
}

void BVAVideoPlayer::setPlaybackRate(float rate) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    persistentRate_ = rate;
    updateRate();
}

float BVAVideoPlayer::playbackRate() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return persistentRate_;
}

void BVAVideoPlayer::setVolume(double volume) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Recorded even while muted: setting 0.5 then leaves the player at 0, volume() reports 0.5 and
    // unmuteAudio() applies it.
    lastVolume_ = volume;
    if (!isMuted_ && player_)
        player_->setVolume(static_cast<float>(volume));
}

double BVAVideoPlayer::volume() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return lastVolume_;
}

void BVAVideoPlayer::muteAudio() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    isMuted_ = true;
    if (player_)
        player_->setVolume(0.0f);
}

void BVAVideoPlayer::unmuteAudio() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    isMuted_ = false;
    if (player_)
        player_->setVolume(static_cast<float>(lastVolume_));
}

void BVAVideoPlayer::suspendAudio() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::shared_ptr<Platform::AV::PlayerItem> item = player_ ? player_->currentItem() : nullptr;
    // An item without sound never sets the flag, so silent videos play on. For one with sound the
    // whole player is paused, picture included.
    if (item && item->hasAudibleTrack())
        isSuspended_ = true;
    if (isSuspended_)
        updateRate();
}

void BVAVideoPlayer::resumeAudio() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Returning early keeps a resume without a prior suspension from touching the player's rate.
    if (!isSuspended_)
        return;
    isSuspended_ = false;
    updateRate();
}

CVPixelBufferRef BVAVideoPlayer::copyNextFrame() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!player_)
        return nullptr;
    std::shared_ptr<Platform::AV::PlayerItem> item = player_->currentItem();
    if (!item)
        return nullptr;
    const auto outputs = item->outputs();
    // A looping player has no outputs until its looper reports ready, so null is a normal answer
    // early on.
    if (outputs.empty())
        return nullptr;
    return outputs.front()->copyPixelBufferForItemTime(player_->currentTime());
}

bool BVAVideoPlayer::isReady() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The status comes from the item or looper observer, the duration and frame rate from
    // propertiesLoaded(), and they may arrive in either order. INT64_MAX stands for a frame rate
    // not yet known.
    return statusReady_ && CMTIME_IS_VALID(duration_) && nativeFrameRate_ != INT64_MAX;
}

int BVAVideoPlayer::playCount() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The looper keeps its own count; loopCount_ grows only through playedToEnd() on a regular
    // player.
    return looper_ ? static_cast<int>(looper_->loopCount()) : static_cast<int>(loopCount_);
}

float BVAVideoPlayer::currentTime() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return player_ ? static_cast<float>(CMTimeGetSeconds(player_->currentTime())) : 0.0f;
}

Platform::AV::AffineTransform BVAVideoPlayer::preferredTransform() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return preferredTransform_;
}

void BVAVideoPlayer::itemStatusChanged() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Remembered so that afterStatusObservation can tell the first change to ready from later
    // callbacks. A failure is logged but does not clear readiness.
    const bool wasReady = statusReady_;
    std::shared_ptr<Platform::AV::PlayerItem> item = player_ ? player_->currentItem() : nullptr;
    if (item && item->status() == Platform::AV::PlayerItemStatus::Failed)
        BV_LOG_ERROR("Video player failed %s", item->error().c_str());
    else if (item && item->status() == Platform::AV::PlayerItemStatus::ReadyToPlay)
        statusReady_ = true;
    afterStatusObservation(wasReady);
}

void BVAVideoPlayer::looperStatusChanged() {
    Retired retired;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!looper_)
        return;
    const bool wasReady = statusReady_;
    const Platform::AV::PlayerLooperStatus status = looper_->status();
    const auto items = looper_->loopingPlayerItems();
    // Ready with more items than the limit is handled like a failure and falls into the branch
    // below.
    if (status == Platform::AV::PlayerLooperStatus::Ready && items.size() <= MAX_LOOPING_ITEMS) {
        for (const auto& item : items)
            item->addOutput(createOutput());
        statusReady_ = true;
    } else if (status == Platform::AV::PlayerLooperStatus::Failed ||
               status == Platform::AV::PlayerLooperStatus::Ready) {
        BV_LOG_ERROR("Looper failed, falling back to manual looping %s", looper_->error().c_str());
        // Clears looper_, so further callbacks from the old looper stop at the null check above.
        // Readiness now has to come from the new item's status observer.
        destroyLooperAndQueuePlayer(retired);
        createRegularPlayer();
        // The properties may have loaded while the discarded player was in place, so the new one
        // has to be started here.
        resume();
    }
    afterStatusObservation(wasReady);
}  // the retired looper and queue player go after the lock

// Seeks once, on the change from not ready to ready. A start time of 0 needs no seek.
void BVAVideoPlayer::afterStatusObservation(bool wasReady) {
    if (wasReady || !statusReady_ || initialTimeSec_ == 0.0f || !player_)
        return;
    // Times are whole thousandths of a second: 2.5 becomes 2500/1000, rounded to the nearest unit.
    player_->seekToTime(CMTimeMake(std::llround(initialTimeSec_ * SEEK_TIME_SCALE), SEEK_TIME_SCALE), ZERO_TOLERANCE,
                        ZERO_TOLERANCE, [](bool) {});
}

void BVAVideoPlayer::playedToEnd() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    loopCount_ += 1;
    if (!shouldLoop_ || !player_)
        return;
    // With a negative rate the video runs backwards and finishes at its beginning, so the next
    // round starts from the duration.
    const CMTime start = persistentRate_ < 0 ? duration_ : CMTimeMake(0, 1);
    std::weak_ptr<BVAVideoPlayer> weak = weak_from_this();
    // Playback continues from the completion handler, after the seek has ended, and not from the
    // old position.
    player_->seekToTime(start, ZERO_TOLERANCE, ZERO_TOLERANCE, [weak](bool) {
        if (auto strong = weak.lock())
            strong->resume();
    });
}

bool BVAVideoPlayer::statusReady() const {
    // The getters below lock as well, because callbacks may change these values from other
    // threads.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return statusReady_;
}
bool BVAVideoPlayer::isMuted() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return isMuted_;
}
bool BVAVideoPlayer::isSuspended() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return isSuspended_;
}
bool BVAVideoPlayer::isPaused() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return isPaused_;
}
bool BVAVideoPlayer::shouldLoop() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return shouldLoop_;
}
float BVAVideoPlayer::initialTimeSec() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return initialTimeSec_;
}
std::int64_t BVAVideoPlayer::nativeFrameRate() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return nativeFrameRate_;
}
CMTime BVAVideoPlayer::duration() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return duration_;
}
std::int64_t BVAVideoPlayer::loopCount() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return loopCount_;
}
std::shared_ptr<Platform::AV::Player> BVAVideoPlayer::player() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The returned pointer keeps the object alive even if this class drops it later, but calls
    // made through it are not covered by the lock.
    return player_;
}
std::shared_ptr<Platform::AV::PlayerLooper> BVAVideoPlayer::looper() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return looper_;
}
std::shared_ptr<Platform::AV::Asset> BVAVideoPlayer::asset() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return asset_;
}

}  // namespace BV
