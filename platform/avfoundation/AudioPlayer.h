// The audio player of the stand-in (AVAudioPlayer): one sound file, from a
// path or from memory, played through the audio queue's output, with
// looping, positioning, volume and an end handler. It plays on a player of
// its own over a sound-only item.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/avfoundation/Asset.h"
#include "platform/avfoundation/Player.h"

namespace Platform::AV {

// An error as NSError carries it.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    bool isSet() const { return !domain.empty(); }
};

namespace AudioPlayerError {
inline constexpr const char* OSSTATUS_DOMAIN = "NSOSStatusErrorDomain";
// The audio file statuses, four-character codes.
inline constexpr std::int64_t UNSUPPORTED_FILE_TYPE = 0x7479703F;  // 'typ?'
inline constexpr std::int64_t INVALID_FILE = 0x64746121;           // 'dta!'
inline constexpr std::int64_t FILE_NOT_FOUND = 0x666E6F3F;         // 'fno?'
}  // namespace AudioPlayerError

class AudioPlayer {
public:
    // Null, with `error` set when given, when the file cannot be played.
    static std::shared_ptr<AudioPlayer> initWithContentsOfFile(const std::string& path, Error* error);
    // The bytes stay owned by `owner`; `fileTypeHint` is a type of FileTypes.h or empty.
    static std::shared_ptr<AudioPlayer> initWithData(std::shared_ptr<const void> owner, const std::uint8_t* bytes,
                                                     std::size_t length, const std::string& fileTypeHint, Error* error);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    bool prepareToPlay();
    bool play();
    void pause();
    // Stops playing; the position stays.
    void stop();
    bool isPlaying() const;

    double duration() const;
    double currentTime() const;
    void setCurrentTime(double seconds);
    float volume() const;
    void setVolume(float volume);
    // Plays this many more times after the first; negative: until stopped.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);
    // Runs (on the player's thread) when a play ends by itself: true, as
    // audioPlayerDidFinishPlaying:successfully: is told.
    void setFinishedHandler(std::function<void(bool)> handler);
    const std::string& fileTypeHint() const { return fileTypeHint_; }

private:
    AudioPlayer(std::shared_ptr<Asset> asset, std::string fileTypeHint);
    static std::shared_ptr<AudioPlayer> make(const std::shared_ptr<Asset>& asset, std::string hint, Error* error);
    void playedToEnd();

    std::shared_ptr<Asset> asset_;
    std::string fileTypeHint_;
    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<Player> player_;
    ObserverToken endToken_ = 0;
    mutable std::mutex lock_;
    bool playing_ = false;
    int numberOfLoops_ = 0;
    int loopsLeft_ = 0;
    std::function<void(bool)> finished_;
};

}  // namespace Platform::AV
