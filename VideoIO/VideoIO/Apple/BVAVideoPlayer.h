#pragma once
// One lens video played by the platform's player, handed out frame by frame
// as pixel buffers. Archive entries play from memory. Looping goes through a
// looper, or (when the looper fails) by seeking back at each end. The audio
// state (volume, mute, suspend) and the owner's pause decide whether it plays;
// four process-wide notifications mute, unmute, suspend and resume every player.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfoundation/Player.h"
#include "platform/coremediaio/CoreMedia.h"

namespace BV {

// Posted through Platform::Foundation::NotificationCenter::defaultCenter().
extern const char* const BVASuspendAudioNotification;
extern const char* const BVAResumeAudioNotification;
extern const char* const BVAMuteAudioNotification;
extern const char* const BVAUnmuteAudioNotification;

// What a video stream needs of its player.
class BVAVideoPlayerProtocol {
public:
    virtual ~BVAVideoPlayerProtocol() = default;
    virtual void prepare(float rate, bool loop, float initialTimeSec) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The frame of the current time, owned by the caller; null when none.
    virtual CVPixelBufferRef copyNextFrame() = 0;
    virtual bool isReady() const = 0;
    virtual int playCount() const = 0;
    virtual float currentTime() const = 0;
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
    virtual Platform::AV::AffineTransform preferredTransform() const = 0;
    virtual const std::string& filepath() const = 0;
};

class BVAVideoPlayer : public BVAVideoPlayerProtocol, public std::enable_shared_from_this<BVAVideoPlayer> {
public:
    // The output's pixel format (32-bit ARGB).
    static constexpr OSType OUTPUT_PIXEL_FORMAT = kCVPixelFormatType_32ARGB;
    // A looper with more looping items than this is given up for seeking back.
    static constexpr std::size_t MAX_LOOPING_ITEMS = 10;

    // Registers for the four audio notifications.
    static std::shared_ptr<BVAVideoPlayer> initWithFilepath(const std::string& path);
    ~BVAVideoPlayer() override;

    // Only the first call does anything.
    void prepare(float rate, bool loop, float initialTimeSec) override;
    void pause() override;
    void resume() override;
    CVPixelBufferRef copyNextFrame() override;
    bool isReady() const override;
    int playCount() const override;
    float currentTime() const override;
    double volume() const override;
    void setVolume(double volume) override;
    Platform::AV::AffineTransform preferredTransform() const override;
    const std::string& filepath() const override { return filepath_; }

    void setPlaybackRate(float rate);
    float playbackRate() const;
    void muteAudio();
    void unmuteAudio();
    // Only a video with sound is suspended.
    void suspendAudio();
    void resumeAudio();
    static bool supportsLooper() { return true; }

    // State, for the stream and for tests.
    bool statusReady() const;
    bool isMuted() const;
    bool isSuspended() const;
    bool isPaused() const;
    bool shouldLoop() const;
    float initialTimeSec() const;
    std::int64_t nativeFrameRate() const;
    CMTime duration() const;
    std::int64_t loopCount() const;
    std::shared_ptr<Platform::AV::Player> player() const;
    std::shared_ptr<Platform::AV::PlayerLooper> looper() const;
    std::shared_ptr<Platform::AV::Asset> asset() const;

private:
    explicit BVAVideoPlayer(std::string path);
    using Retired = std::vector<std::shared_ptr<void>>;  // released after the lock
    void createRegularPlayer();
    void createLooperAndQueuePlayer();
    void destroyRegularPlayer(Retired& retired);
    void destroyLooperAndQueuePlayer(Retired& retired);
    std::shared_ptr<Platform::AV::PlayerItemVideoOutput> createOutput() const;
    void setupInitialAudioState();
    void updateRate();
    void propertiesLoaded();
    void itemStatusChanged();
    void looperStatusChanged();
    void afterStatusObservation(bool wasReady);
    void playedToEnd();

    mutable std::recursive_mutex lock_;
    bool statusReady_ = false;
    bool shouldLoop_ = false;
    bool isMuted_ = false;
    bool isSuspended_ = false;
    bool isPaused_ = false;
    float persistentRate_ = 0;
    float initialTimeSec_ = 0;
    std::int64_t nativeFrameRate_ = INT64_MAX;
    std::shared_ptr<Platform::AV::PlayerLooper> looper_;
    std::shared_ptr<Platform::AV::Player> player_;
    std::shared_ptr<Platform::AV::PlayerItem> observedItem_;
    std::vector<Platform::AV::ObserverToken> itemTokens_;
    std::shared_ptr<Platform::AV::Asset> asset_;
    std::string filepath_;
    std::int64_t loopCount_ = 0;
    double lastVolume_ = 1.0;
    CMTime duration_ = kCMTimeInvalid;
    Platform::AV::AffineTransform preferredTransform_;
};

}  // namespace BV
