/*
 * Plays queues of items on a computed clock: media time follows from an anchor and the rate, while
 * one engine thread per player keeps a few decoded frames ready around it. Calls that steer
 * playback change the Engine's state under its lock and wake the thread, which opens items, seeks,
 * decodes and finds the end. Slow work and observers run with that lock released, so the thread
 * looks at the state again afterwards. Video outputs reach the frames through weak pointers from
 * output to item to player, and the sound asks the engine for its timeline. PlayerLooper fills a
 * player with copies of one item and lets the engine wrap round.
 */
#include "platform/avfoundation/Player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "platform/avfoundation/internal/PlayerAudio.h"

namespace Platform::AV {

namespace {

using Clock = std::chrono::steady_clock;

// Frames decoded ahead of the clock.
constexpr std::size_t FRAMES_AHEAD = 3;
// A clock this far past the newest decoded frame skips ahead by seeking.
constexpr double SKIP_AHEAD_SECONDS = 1.0;
// Half a frame of slack when matching frame times to clock times.
constexpr double TIME_EPSILON = 1e-4;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// --- video output -------------------------------------------------------------

PlayerItemVideoOutput::PlayerItemVideoOutput(OSType pixelFormat) : pixelFormat_(pixelFormat) {}

// Follows weak pointers from the output to its item and on to the player, holding each lock just
// long enough to copy one, so these locks are not nested. Gives null when either is gone;
// otherwise the caller owns the buffer and must release it.
CVPixelBufferRef PlayerItemVideoOutput::copyPixelBufferForItemTime(CMTime itemTime) {
    std::shared_ptr<PlayerItem> item;
    {
        std::lock_guard<std::mutex> guard(lock_);
        item = item_.lock();
    }
    if (!item || !CMTIME_IS_VALID(itemTime))
        return nullptr;
    std::shared_ptr<Player> player;
    {
        std::lock_guard<std::mutex> guard(item->lock_);
        player = item->player_.lock();
    }
    return player ? player->copyFrame(item.get(), pixelFormat_, CMTimeGetSeconds(itemTime)) : nullptr;
}

// --- item -----------------------------------------------------------------------

std::shared_ptr<PlayerItem> PlayerItem::create(std::shared_ptr<Asset> asset) {
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

PlayerItemStatus PlayerItem::status() const {
    std::lock_guard<std::mutex> guard(lock_);
    return status_;
}

std::string PlayerItem::error() const {
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
}

// An output belongs to the item it was added to last. The engine reads the outputs when it opens
// an item, so one added later does not change the format being decoded.
void PlayerItem::addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output) {
    if (!output)
        return;
    {
        std::lock_guard<std::mutex> guard(output->lock_);
        output->item_ = weak_from_this();
    }
    std::lock_guard<std::mutex> guard(lock_);
    outputs_.push_back(output);
}

std::vector<std::shared_ptr<PlayerItemVideoOutput>> PlayerItem::outputs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return outputs_;
}

bool PlayerItem::hasAudibleTrack() const {
    if (!asset_)
        return false;
    for (const AssetTrack& track : asset_->tracks())
        if (track.audible)
            return true;
    return false;
}

ObserverToken PlayerItem::addStatusObserver(Observer observer) {
    std::lock_guard<std::mutex> guard(lock_);
    // The flag tells the two kinds of observer apart: true for status changes, false for the
    // played-to-end notice.
    observers_.push_back(Entry{nextToken_, true, std::make_shared<Observer>(std::move(observer))});
    return nextToken_++;
}

ObserverToken PlayerItem::addPlayedToEndObserver(Observer observer) {
    std::lock_guard<std::mutex> guard(lock_);
    observers_.push_back(Entry{nextToken_, false, std::make_shared<Observer>(std::move(observer))});
    return nextToken_++;
}

// Does not stop a round of notices already under way, which holds its own references to the
// observers.
void PlayerItem::removeObserver(ObserverToken token) {
    std::lock_guard<std::mutex> guard(lock_);
    observers_.erase(
        std::remove_if(observers_.begin(), observers_.end(), [&](const Entry& entry) { return entry.token == token; }),
        observers_.end());
}

// Tells observers of changes only: the same status again returns early and leaves the earlier
// error text in place.
void PlayerItem::setStatus(PlayerItemStatus status, const std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (status_ == status)
            return;
        status_ = status;
        error_ = error;
    }
    notify(true);
}

void PlayerItem::notifyPlayedToEnd() { notify(false); }

// Collects the observers under the lock and calls them without it, so an observer may add or
// remove observers or read the status without a deadlock.
void PlayerItem::notify(bool status) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Entry& entry : observers_)
            if (entry.status == status)
                observers.push_back(entry.observer);
    }
    for (const auto& observer : observers)
        (*observer)();
}

// --- player engine ----------------------------------------------------------------

struct Player::Engine {
    // Guards the playback state below. Where locks are nested the order is PlayerLooper's, then
    // this one, then PlayerItem's; the reverse could deadlock.
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    std::uint64_t generation = 0;  // bumped by every command

    std::vector<std::shared_ptr<PlayerItem>> items;
    std::size_t currentIndex = 0;
    // True from the start, so the thread's first pass opens the first item.
    bool itemChanged = true;
    bool looping = false;
    std::int64_t loopCount = 0;

    // The current item's media (engine thread only, except the flags).
    std::shared_ptr<Asset> openAsset;
    // Used by the engine thread without the lock while it decodes or seeks, so no other thread may
    // touch it.
    std::unique_ptr<AssetReader> reader;
    OSType readerFormat = kCVPixelFormatType_32BGRA;
    bool itemReady = false;
    double duration = 0;
    bool endOfFrames = false;
    std::deque<AssetReader::Frame> frames;
    // Holds the newest target only: a later seek overwrites one not yet carried out.
    std::optional<double> pendingSeek;
    std::function<void(bool)> seekCompletion;

    float rate = 0;
    // The media stood at anchorMedia when the wall clock read anchorWall. From 10 s at rate 2,
    // three seconds later the clock gives 16 s.
    double anchorMedia = 0;
    Clock::time_point anchorWall = Clock::now();
    float volume = 1;
    std::shared_ptr<PlayerAudio> audio;  // the current item's sound

    std::shared_ptr<PlayerItem> current() const { return currentIndex < items.size() ? items[currentIndex] : nullptr; }

    // The clock stands still while an item is being opened or has failed, whatever rate was asked
    // for.
    double effectiveRate() const { return itemReady ? rate : 0.0f; }

    double clock(Clock::time_point now) const {
        double t = anchorMedia + effectiveRate() * seconds(now - anchorWall);
        // A duration of 0 puts no upper bound on the clock, and run's test for the end is off as
        // well.
        if (duration > 0)
            t = std::clamp(t, 0.0, duration);
        return std::max(0.0, t);
    }

    // Sound plays while the clock runs forwards at normal speed.
    PlayerAudio::Timeline timeline(Clock::time_point at) {
        std::lock_guard<std::mutex> guard(lock);
        PlayerAudio::Timeline result;
        if (std::shared_ptr<PlayerItem> item = current())
            result.asset = item->asset();
        result.ready = itemReady;
        // A rate of 1.0005 still counts as normal speed, 1.002 does not; a paused player is not
        // audible.
        result.audible = itemReady && std::abs(rate - 1.0f) < 1e-3f;
        result.mediaTime = clock(at);
        result.volume = volume;
        return result;
    }

    // Must run before the rate changes, or the new rate would also apply to the time already
    // played: 4 s after starting from 0 at rate 1, a change to 2 would jump the clock to 8 s.
    // anchorMedia is set first because clock still needs the old anchorWall.
    void reanchor(Clock::time_point now) {
        anchorMedia = clock(now);
        anchorWall = now;
    }

    // The queue owns one reference to each buffer, so frames must be released as they leave it.
    // The end flag goes too, or nothing would be decoded after a seek.
    void clearFrames() {
        for (AssetReader::Frame& frame : frames)
            CVPixelBufferRelease(frame.buffer);
        frames.clear();
        endOfFrames = false;
    }

    // Call it with the lock held and the new state in place; waiting code compares generation to
    // learn that something happened.
    void command() {
        ++generation;
        wake.notify_all();
    }

    void takeItem(const std::shared_ptr<PlayerItem>& item, const std::weak_ptr<Player>& player) {
        if (!item)
            return;
        std::lock_guard<std::mutex> guard(item->lock_);
        // A weak link, since the player already owns its items.
        item->player_ = player;
    }

    // Runs `call` without the engine lock.
    template <class F>
    static void unlocked(std::unique_lock<std::mutex>& guard, F&& call) {
        // What was read before the call may be out of date after it: callers copy what they need
        // first and check again.
        guard.unlock();
        call();
        guard.lock();
    }

    void openCurrentItem(std::unique_lock<std::mutex>& guard, const std::weak_ptr<Player>& player) {
        // Cleared before the unlocked work, so that a replacement made during loading sets it
        // again and is noticed.
        itemChanged = false;
        clearFrames();
        itemReady = false;
        std::shared_ptr<PlayerItem> item = current();
        if (audio)
            audio->itemChanged();
        if (!item) {
            reader.reset();
            openAsset.reset();
            return;
        }
        takeItem(item, player);
        OSType format = kCVPixelFormatType_32BGRA;
        // Only the first output decides the format; copyFrame gives nothing to outputs that ask
        // for another one.
        for (const auto& output : item->outputs()) {
            format = output->pixelFormat();
            break;
        }
        if (reader && openAsset == item->asset() && readerFormat == format) {
            // A copy of the same asset (a looping item): the reader goes on from the start.
            itemReady = true;
            // run carries out this seek before it decodes again, moving the reader from where the
            // last round left it to the clock's time. The duration stays, as the asset is the
            // same.
            pendingSeek = anchorMedia;
            unlocked(guard, [&] { item->setStatus(PlayerItemStatus::ReadyToPlay, {}); });
            return;
        }
        reader.reset();
        openAsset = item->asset();
        std::shared_ptr<Asset> asset = openAsset;
        std::unique_ptr<AssetReader> opened;
        std::string error;
        double length = 0;
        bool soundOnly = false;
        // Loading may take long; with the lock free, callers can still read the time, seek or
        // replace the item meanwhile.
        unlocked(guard, [&] {
            if (!asset) {
                error = "The item has no asset";
                return;
            }
            if (!asset->loadValues()) {
                error = asset->error();
                return;
            }
            length = CMTimeGetSeconds(asset->duration());
            if (asset->tracksWithMediaType(MediaType::Video).empty() &&
                !asset->tracksWithMediaType(MediaType::Audio).empty())
                soundOnly = true;  // plays on the clock, shows no frames
            else
                opened = AssetReader::create(asset, format, error);
        });
        if (stop || itemChanged || current() != item)
            return;  // replaced meanwhile: the loop opens the new one
        reader = std::move(opened);
        readerFormat = format;
        // A sound-only item is ready without a reader, so the code after this must expect a null
        // one.
        const bool ready = reader != nullptr || soundOnly;
        if (ready) {
            duration = length;
            itemReady = true;
            // A seek made before the duration was known may lie past the end: 50 s in an item of
            // 30 s starts the clock at 30.
            anchorMedia = std::clamp(anchorMedia, 0.0, duration);
            // Without a new anchor the time spent loading would count as played, and the item
            // would start that much too late.
            anchorWall = Clock::now();
        }
        if (audio)
            audio->itemChanged();
        // Observers run last, when the item can already be played. After a failure itemReady stays
        // false, and run sleeps until the next command.
        unlocked(guard,
                 [&] { item->setStatus(ready ? PlayerItemStatus::ReadyToPlay : PlayerItemStatus::Failed, error); });
    }

    // The clock reached the end (or the start, playing backwards).
    void reachEnd(std::unique_lock<std::mutex>& guard, Clock::time_point now, double t) {
        // Held here so that the notice reaches the item that ended even after it is erased from
        // the queue.
        std::shared_ptr<PlayerItem> item = current();
        if (looping && !items.empty()) {
            const double overshoot = rate > 0 ? t - duration : -t;
            // Three copies go 0, 1, 2, 0. A single copy keeps index 0 but still counts as changed,
            // which sends its reader back. Looping sends no played-to-end notice.
            currentIndex = (currentIndex + 1) % items.size();
            ++loopCount;
            itemChanged = true;
            anchorMedia = rate > 0 ? std::max(0.0, overshoot) : duration;
            anchorWall = now;
            return;
        }
        anchorMedia = rate > 0 ? duration : 0.0;
        anchorWall = now;
        if (currentIndex + 1 < items.size()) {
            // A queue player goes on with its next item.
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(currentIndex));
            // The erasure moved the next item into currentIndex, so the index stays; the rate
            // stays too and playback goes on.
            itemChanged = true;
            anchorMedia = 0;
        } else {
            // This also keeps run from reporting the same end again, since its test needs a rate
            // other than 0.
            rate = 0;  // the item's end pauses the player
        }
        // Sent after the state is settled, so an observer can seek and play again at once, as
        // AudioPlayer does for its loops.
        unlocked(guard, [&] {
            if (item)
                item->notifyPlayedToEnd();
        });
    }

    // Never holds its player: a last reference let go here would run the player's
    // destructor under this lock, which the destructor takes itself and which the
    // sound's thread (joined there) and the output's mixer (inside a render) wait for.
    void run(const std::weak_ptr<Player>& owner) {
        std::unique_lock<std::mutex> guard(lock);
        // A pass does one piece of work and starts over, because the state may have changed while
        // the lock was free. Opening an item comes first, then a seek, the end, dropping old
        // frames and decoding; the thread sleeps only when none of these is left.
        while (!stop) {
            if (itemChanged) {
                openCurrentItem(guard, owner);
                continue;
            }
            if (!itemReady) {
                const std::uint64_t seen = generation;
                // Reached with no item or a failed one. A command that leaves the item as it is,
                // such as a new rate, only brings the thread back to this wait.
                wake.wait(guard, [&] { return stop || itemChanged || generation != seen; });
                continue;
            }
            if (pendingSeek) {
                const double target = *pendingSeek;
                // Target and completion are taken out before the lock is released: a seek
                // requested during this one then sets both anew and gets its own pass.
                pendingSeek.reset();
                std::function<void(bool)> completion = std::move(seekCompletion);
                // A moved-from std::function has no defined content, and seekToTime would call
                // whatever was left in it.
                seekCompletion = nullptr;
                // Until the first new frame is decoded copyFrame finds nothing, rather than a
                // picture from the old position.
                clearFrames();
                AssetReader* active = reader.get();
                unlocked(guard, [&] {
                    if (active)
                        active->seek(target);
                    // Told once the reader has moved, before a frame from the new position is
                    // decoded. Without a reader the clock's move is the whole seek.
                    if (completion)
                        completion(true);
                });
                continue;
            }
            const Clock::time_point now = Clock::now();
            const double t = clock(now);
            const double r = effectiveRate();
            // The slack catches a clock a hair short of the end: of 10 s, 9.99995 counts as ended.
            // At rate 0 no end is reported, so a player paused on its last frame stays quiet.
            if (duration > 0 && ((r > 0 && t >= duration - TIME_EPSILON) || (r < 0 && t <= TIME_EPSILON))) {
                reachEnd(guard, now, t);
                continue;
            }
            // The front frame is the one on show and goes only when its successor is due. With
            // frames at 0, 0.04 and 0.08 and the clock at 0.05, the first is released and 0.04
            // stays.
            while (frames.size() >= 2 && frames[1].time <= t + TIME_EPSILON) {
                CVPixelBufferRelease(frames.front().buffer);
                frames.pop_front();
            }
            if (!frames.empty() && (frames.front().time > t + TIME_EPSILON ||
                                    (!endOfFrames && t > frames.back().time + SKIP_AHEAD_SECONDS))) {
                // With the newest frame at 3.5 s and the clock at 5 s, seeking spares decoding all
                // that lies between.
                pendingSeek = t;  // the clock went back, or far ahead of decoding
                continue;
            }
            // Keeps the decoding step below from using the null reader.
            if (!reader)
                endOfFrames = true;  // sound only
            // An empty queue meets the first condition, so back is never called on one.
            if (!endOfFrames && (frames.size() < FRAMES_AHEAD || frames.back().time <= t)) {
                AssetReader* active = reader.get();
                const std::uint64_t seen = generation;
                std::optional<AssetReader::Frame> frame;
                unlocked(guard, [&] { frame = active->copyNextFrame(); });
                // The frame decoded meanwhile belongs to the old item or position and is dropped.
                // After a mere change of rate it is still good and is kept.
                if (generation != seen && (itemChanged || pendingSeek)) {
                    if (frame)
                        CVPixelBufferRelease(frame->buffer);
                    continue;
                }
                if (frame)
                    frames.push_back(*frame);
                else
                    endOfFrames = true;
                continue;
            }
            // Nothing to do until the next frame is due or the clock reaches the end.
            const std::uint64_t seen = generation;
            // The lock has been held since seen was read, so a command cannot slip in between
            // unnoticed.
            auto woken = [&] { return stop || itemChanged || generation != seen; };
            // A stopped clock makes no frame due, so only a command can end this wait.
            if (r == 0) {
                wake.wait(guard, woken);
                continue;
            }
            // Forwards the thread sleeps until the second frame replaces the first; backwards
            // until the clock falls to the front frame's time and an earlier one is needed.
            double target = r > 0 ? duration : 0.0;
            if (r > 0 && frames.size() >= 2)
                target = std::min(target, frames[1].time);
            if (r < 0 && !frames.empty())
                target = std::max(target, frames.front().time);
            // From 1.00 s to a frame at 1.04 s at rate 2 this waits 0.02 s. Backwards both
            // difference and rate are negative, which gives a positive wait. The floor of 1 ms
            // prevents a busy loop.
            const double wallSeconds = std::max(0.001, (target - t) / r);
            wake.wait_for(guard, std::chrono::duration<double>(wallSeconds), woken);
        }
        clearFrames();
        reader.reset();
    }
};

Player::Player() : engine_(std::make_shared<Engine>()) {}

// Not part of the constructor, because weak_from_this gives an empty pointer until a shared_ptr
// owns the player.
void Player::start() {
    std::weak_ptr<Player> owner = weak_from_this();
    std::shared_ptr<Engine> engine = engine_;
    // The engine outlives its sound: the destructor stops the sound first.
    Engine* raw = engine.get();
    // Set before the thread starts, which reads it without further checks of who made it. A shared
    // pointer in the capture would be a cycle, since the engine owns the sound.
    engine_->audio = PlayerAudio::create([raw](Clock::time_point at) { return raw->timeline(at); });
    // The thread shares the engine but holds the player weakly, so the engine outlives even a
    // detached thread's last pass.
    engine_->thread = std::thread([engine, owner] { engine->run(owner); });
}

std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item) {
    std::vector<std::shared_ptr<PlayerItem>> items;
    if (item)
        items.push_back(std::move(item));
    return createQueuePlayer(std::move(items));
}

std::shared_ptr<Player> Player::createQueuePlayer(std::vector<std::shared_ptr<PlayerItem>> items) {
    std::shared_ptr<Player> player(new Player());
    player->engine_->items = std::move(items);
    player->start();
    return player;
}

Player::~Player() {
    // Stopped before the lock is taken, as the sound's timeline requests need that same lock.
    engine_->audio->stop();
    {
        std::lock_guard<std::mutex> guard(engine_->lock);
        engine_->stop = true;
        engine_->command();
    }
    // A thread cannot join itself. Detached, it returns from the observer, sees stop and ends on
    // the engine it still holds.
    if (engine_->thread.get_id() == std::this_thread::get_id())
        engine_->thread.detach();  // the last holder let go inside an observer of this player
    else if (engine_->thread.joinable())
        engine_->thread.join();
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    std::lock_guard<std::mutex> guard(engine_->lock);
    return engine_->current();
}

// Null removes the current item, and the next in the queue takes its place. Without a current item
// the new one goes to the end and becomes current. The rate is kept, so a playing player plays on
// with the new item.
void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    std::lock_guard<std::mutex> guard(engine_->lock);
    Engine& engine = *engine_;
    if (engine.currentIndex < engine.items.size()) {
        if (item)
            engine.items[engine.currentIndex] = std::move(item);
        else
            engine.items.erase(engine.items.begin() + static_cast<std::ptrdiff_t>(engine.currentIndex));
    } else if (item) {
        engine.items.push_back(std::move(item));
        engine.currentIndex = engine.items.size() - 1;
    }
    engine.itemChanged = true;
    engine.anchorMedia = 0;
    engine.anchorWall = Clock::now();
    engine.command();
}

void Player::removeAllItems() {
    std::lock_guard<std::mutex> guard(engine_->lock);
    engine_->items.clear();
    engine_->currentIndex = 0;
    engine_->itemChanged = true;
    engine_->command();
}

std::vector<std::shared_ptr<PlayerItem>> Player::items() const {
    std::lock_guard<std::mutex> guard(engine_->lock);
    return engine_->items;
}

float Player::rate() const {
    std::lock_guard<std::mutex> guard(engine_->lock);
    return engine_->rate;
}

void Player::setRate(float rate) {
    std::lock_guard<std::mutex> guard(engine_->lock);
    engine_->reanchor(Clock::now());
    engine_->rate = rate;
    // The thread may be asleep for a time worked out from the old rate, so it must wake and work
    // it out again.
    engine_->command();
}

CMTime Player::currentTime() const {
    std::lock_guard<std::mutex> guard(engine_->lock);
    return CMTimeMakeWithSeconds(engine_->clock(Clock::now()), 1000000);
}

// The two tolerances are not used. The clock moves at once, while the frames follow on the engine
// thread. An invalid time means 0, and with a duration of 10 s a target of 12 becomes 10. A
// completion still waiting from an earlier seek is told false.
void Player::seekToTime(CMTime time, CMTime, CMTime, std::function<void(bool)> completion) {
    std::function<void(bool)> replaced;
    {
        std::lock_guard<std::mutex> guard(engine_->lock);
        Engine& engine = *engine_;
        double target = CMTIME_IS_VALID(time) ? CMTimeGetSeconds(time) : 0.0;
        target = std::max(0.0, engine.duration > 0 ? std::min(target, engine.duration) : target);
        replaced = std::move(engine.seekCompletion);
        engine.seekCompletion = std::move(completion);
        engine.anchorMedia = target;
        engine.anchorWall = Clock::now();
        engine.pendingSeek = target;
        engine.command();
    }
    // Called without the lock, so it may use the player itself.
    if (replaced)
        replaced(false);
}

float Player::volume() const {
    std::lock_guard<std::mutex> guard(engine_->lock);
    return engine_->volume;
}

void Player::setVolume(float volume) {
    std::lock_guard<std::mutex> guard(engine_->lock);
    // Needs no wake-up: the value goes out with the next timeline the sound asks for.
    engine_->volume = volume;
}

CVPixelBufferRef Player::copyFrame(const PlayerItem* item, OSType pixelFormat, double time) {
    std::lock_guard<std::mutex> guard(engine_->lock);
    Engine& engine = *engine_;
    // An item that is queued but not current gets nothing, even though it is linked to this
    // player.
    if (!engine.itemReady || engine.current().get() != item || pixelFormat != engine.readerFormat)
        return nullptr;
    const AssetReader::Frame* shown = nullptr;
    for (const AssetReader::Frame& frame : engine.frames) {
        // Relies on frames being in time order. Of 0, 0.04 and 0.08, a time of 0.05 gives 0.04; a
        // time before the first frame gives null.
        if (frame.time > time + TIME_EPSILON)
            break;
        shown = &frame;
    }
    // Retained for the caller, because the engine drops its own reference as soon as the clock
    // moves past the frame.
    return shown ? CVPixelBufferRetain(shown->buffer) : nullptr;
}

// --- looper -------------------------------------------------------------------------

PlayerLooper::PlayerLooper(std::shared_ptr<Player> player, std::shared_ptr<PlayerItem> templateItem)
    : player_(player), template_(std::move(templateItem)) {}

std::shared_ptr<PlayerLooper> PlayerLooper::create(std::shared_ptr<Player> queuePlayer,
                                                   std::shared_ptr<PlayerItem> templateItem, Observer statusObserver) {
    std::shared_ptr<PlayerLooper> looper(new PlayerLooper(queuePlayer, templateItem));
    // Added before loading starts, so the observer cannot miss the result.
    if (statusObserver)
        looper->addStatusObserver(std::move(statusObserver));
    std::shared_ptr<Asset> asset = templateItem ? templateItem->asset() : nullptr;
    if (!asset) {
        looper->status_ = PlayerLooperStatus::Failed;
        looper->error_ = "The template item has no asset";
        return looper;
    }
    // Loading does not keep the looper alive; if it is gone by then, the result is ignored.
    std::weak_ptr<PlayerLooper> weak = looper;
    asset->loadValuesAsync([weak] {
        if (auto strong = weak.lock())
            strong->assetLoaded();
    });
    return looper;
}

PlayerLooper::~PlayerLooper() = default;

// Works in four steps: decide the outcome and make the copies, publish them under the lock, run
// the observers without it, then hand the copies to the engine.
void PlayerLooper::assetLoaded() {
    std::shared_ptr<Asset> asset = template_->asset();
    std::shared_ptr<Player> player = player_.lock();
    PlayerLooperStatus status = PlayerLooperStatus::Failed;
    std::string error;
    std::vector<std::shared_ptr<PlayerItem>> copies;
    if (!player) {
        status = PlayerLooperStatus::Cancelled;
    } else if (!asset->isLoaded() || asset->tracksWithMediaType(MediaType::Video).empty()) {
        error = asset->error().empty() ? "The asset has no video" : asset->error();
    } else {
        const double length = CMTimeGetSeconds(asset->duration());
        // An asset a quarter as long as MIN_LOOP_SECONDS gives four copies; one at least that long
        // gives a single copy.
        const auto count = static_cast<std::size_t>(std::max(1.0, std::ceil(MIN_LOOP_SECONDS / length)));
        // The copies share one asset, which lets the engine keep its reader from one to the next
        // when their output formats agree.
        for (std::size_t i = 0; i < count; ++i)
            copies.push_back(PlayerItem::create(asset));
        status = PlayerLooperStatus::Ready;
    }
    player.reset();  // observers may let the queue player go
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        status_ = status;
        error_ = error;
        items_ = std::move(copies);
        for (const auto& entry : observers_)
            observers.push_back(entry.second);
    }
    for (const auto& observer : observers)
        (*observer)();
    // The observers had their say first (outputs on the copies, or no looping at all).
    player = player_.lock();
    std::lock_guard<std::mutex> guard(lock_);
    // The player is looked up again because an observer may have released it.
    if (status_ != PlayerLooperStatus::Ready || !player)
        return;
    std::lock_guard<std::mutex> engineGuard(player->engine_->lock);
    Player::Engine& engine = *player->engine_;
    // Replaces whatever the player had queued; its rate is left alone, so a player already started
    // begins with the first copy.
    engine.items = items_;
    engine.currentIndex = 0;
    engine.looping = true;
    engine.itemChanged = true;
    engine.anchorMedia = 0;
    engine.anchorWall = Clock::now();
    engine.command();
}

PlayerLooperStatus PlayerLooper::status() const {
    std::lock_guard<std::mutex> guard(lock_);
    return status_;
}

std::string PlayerLooper::error() const {
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
}

std::int64_t PlayerLooper::loopCount() const {
    std::shared_ptr<Player> player = player_.lock();
    if (!player)
        return 0;
    std::lock_guard<std::mutex> guard(player->engine_->lock);
    return player->engine_->loopCount;
}

std::vector<std::shared_ptr<PlayerItem>> PlayerLooper::loopingPlayerItems() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_;
}

ObserverToken PlayerLooper::addStatusObserver(Observer observer) {
    std::lock_guard<std::mutex> guard(lock_);
    observers_.emplace_back(nextToken_, std::make_shared<Observer>(std::move(observer)));
    return nextToken_++;
}

void PlayerLooper::removeObserver(ObserverToken token) {
    std::lock_guard<std::mutex> guard(lock_);
    observers_.erase(
        std::remove_if(observers_.begin(), observers_.end(), [&](const auto& entry) { return entry.first == token; }),
        observers_.end());
}

// The copies stay queued and play out as an ordinary queue: stopped during the second of three,
// the second and third still play, then the player pauses. The flag is read only when an item
// ends, so the thread need not be woken.
void PlayerLooper::disableLooping() {
    std::shared_ptr<Player> player = player_.lock();
    if (!player)
        return;
    std::lock_guard<std::mutex> guard(player->engine_->lock);
    player->engine_->looping = false;
}

}  // namespace Platform::AV
