// Playback of the stand-in (AVPlayer, AVQueuePlayer, AVPlayerItem,
// AVPlayerItemVideoOutput, AVPlayerLooper) over the asset reader.
//
// A player runs one thread that opens its current item's asset, keeps a few
// decoded frames ahead of the playback clock, and tells the item's
// observers of its status and of its end. The clock runs at the player's
// rate once the item is ready to play; at the end a player pauses, unless a
// looper drives it, which starts its next looping item at time 0.
// The item's sound plays through the audio queue's output while the clock
// runs forwards at normal speed, at the player's volume and in step with the
// clock. An item with sound and no video plays on the clock alone.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfoundation/Asset.h"
#include "platform/coremediaio/CoreMedia.h"

namespace Platform::AV {

class Player;
class PlayerItem;

// Observers are told on a thread of the player (or of the asset loading).
using Observer = std::function<void()>;
using ObserverToken = std::uint64_t;

// Hands out the item's frames for item times while its item is current.
class PlayerItemVideoOutput {
public:
    // 32-bit BGRA or ARGB buffers.
    explicit PlayerItemVideoOutput(OSType pixelFormat);
    OSType pixelFormat() const { return pixelFormat_; }
    // The frame shown at the item time, owned by the caller; null when none
    // is decoded for that time yet (or the item is not playing).
    CVPixelBufferRef copyPixelBufferForItemTime(CMTime itemTime);

private:
    friend class PlayerItem;
    OSType pixelFormat_;
    std::mutex lock_;
    std::weak_ptr<PlayerItem> item_;
};

enum class PlayerItemStatus { Unknown, ReadyToPlay, Failed };

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    static std::shared_ptr<PlayerItem> create(std::shared_ptr<Asset> asset);
    const std::shared_ptr<Asset>& asset() const { return asset_; }

    PlayerItemStatus status() const;
    std::string error() const;
    void addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    std::vector<std::shared_ptr<PlayerItemVideoOutput>> outputs() const;
    // Whether a track of the item's asset has the audible characteristic.
    bool hasAudibleTrack() const;

    ObserverToken addStatusObserver(Observer observer);
    ObserverToken addPlayedToEndObserver(Observer observer);
    void removeObserver(ObserverToken token);

private:
    friend class Player;
    friend class PlayerItemVideoOutput;
    explicit PlayerItem(std::shared_ptr<Asset> asset) : asset_(std::move(asset)) {}
    void setStatus(PlayerItemStatus status, const std::string& error);
    void notifyPlayedToEnd();
    void notify(bool status);

    std::shared_ptr<Asset> asset_;
    mutable std::mutex lock_;
    PlayerItemStatus status_ = PlayerItemStatus::Unknown;
    std::string error_;
    std::vector<std::shared_ptr<PlayerItemVideoOutput>> outputs_;
    struct Entry {
        ObserverToken token;
        bool status;  // status or played-to-end
        std::shared_ptr<Observer> observer;
    };
    std::vector<Entry> observers_;
    ObserverToken nextToken_ = 1;
    std::weak_ptr<Player> player_;  // the player while the item is current
};

class Player : public std::enable_shared_from_this<Player> {
public:
    // A player of one item (none: a player without content).
    static std::shared_ptr<Player> create(std::shared_ptr<PlayerItem> item);
    // A queue player: items play in order; the first is current.
    static std::shared_ptr<Player> createQueuePlayer(std::vector<std::shared_ptr<PlayerItem>> items);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::shared_ptr<PlayerItem> currentItem() const;
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    void removeAllItems();
    std::vector<std::shared_ptr<PlayerItem>> items() const;

    float rate() const;
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    CMTime currentTime() const;
    // Moves the clock at once; the completion runs (true) once frames from
    // there are being decoded, or (false) when a later seek replaced it.
    void seekToTime(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter, std::function<void(bool)> completion);
    float volume() const;
    void setVolume(float volume);

    struct Engine;

private:
    friend class PlayerLooper;
    friend class PlayerItemVideoOutput;
    Player();
    void start();
    CVPixelBufferRef copyFrame(const PlayerItem* item, OSType pixelFormat, double time);
    std::shared_ptr<Engine> engine_;
};

enum class PlayerLooperStatus { Unknown, Ready, Failed, Cancelled };

class PlayerLooper : public std::enable_shared_from_this<PlayerLooper> {
public:
    // The template's asset loads first; the looper then makes copies of the
    // template (enough for at least MIN_LOOP_SECONDS of content), tells its
    // observers (who may add outputs to the copies), and loops the queue
    // player through them.
    // `statusObserver` is in place before loading starts (none is missed).
    static std::shared_ptr<PlayerLooper> create(std::shared_ptr<Player> queuePlayer,
                                                std::shared_ptr<PlayerItem> templateItem,
                                                Observer statusObserver = nullptr);
    ~PlayerLooper();
    static constexpr double MIN_LOOP_SECONDS = 1.0;

    PlayerLooperStatus status() const;
    std::string error() const;
    std::int64_t loopCount() const;
    std::vector<std::shared_ptr<PlayerItem>> loopingPlayerItems() const;
    ObserverToken addStatusObserver(Observer observer);
    void removeObserver(ObserverToken token);
    // Stops looping: the queue player plays its items once more and stops.
    void disableLooping();

private:
    PlayerLooper(std::shared_ptr<Player> player, std::shared_ptr<PlayerItem> templateItem);
    void assetLoaded();

    std::weak_ptr<Player> player_;
    std::shared_ptr<PlayerItem> template_;
    mutable std::mutex lock_;
    PlayerLooperStatus status_ = PlayerLooperStatus::Unknown;
    std::string error_;
    std::vector<std::shared_ptr<PlayerItem>> items_;
    std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> observers_;
    ObserverToken nextToken_ = 1;
};

}  // namespace Platform::AV
