#pragma once
// Decodes one sound file (plain path or "lns://" archive entry) into 4096-
// sample signed 16-bit mono chunks at the output rate, paced 70 to about 163
// ms ahead of real time on its serial queue "com.brvn.audioDecoding", looping
// as asked, and delivers each chunk to its consumers on the given pool.

#include <memory>
#include <unordered_set>

#include "Src/Audio/StreamPlayer/AudioInterfaces.h"

namespace BV::Audio {

class AudioToolboxAudioDecoder final : public IAudioDataDecoder,
                                       public std::enable_shared_from_this<AudioToolboxAudioDecoder> {
public:
    explicit AudioToolboxAudioDecoder(std::shared_ptr<Threading::ThreadPool> pool);
    ~AudioToolboxAudioDecoder() override;

    // Throws BV::FileNotFoundException for a missing archive entry and
    // BV::Exception for a file that cannot be decoded; the previous file is closed.
    void open(const std::string& path, SharedResourceAccessor accessor) override;
    void play(int loops) override;
    void pause() override;
    void stop() override;
    void resume() override;
    bool isPlaying() const override;
    void setLoop(bool) override {}
    void setFeatureFlags(int) override {}
    void setPosition(float seconds) override;
    float getPosition() const override;
    float getDuration() const override;
    // Refused (a warning) for a rate ≤ 0 or before any file was opened.
    void setSampleRate(int rate) override;
    void setupOutputFormat(int rate, unsigned channels);
    void setChannelVolume(int channel, float volume) override;
    void addAudioDataConsumer(IAudioDataConsumer* consumer) override { consumers_.insert(consumer); }

    class Impl;

private:
    static void step(std::weak_ptr<AudioToolboxAudioDecoder> decoder, std::weak_ptr<Impl> impl);
    static void scheduleStep(const std::weak_ptr<AudioToolboxAudioDecoder>& decoder, const std::weak_ptr<Impl>& impl);

    std::unordered_set<IAudioDataConsumer*> consumers_;
    std::shared_ptr<Impl> impl_;
};

namespace DecoderFactory {
std::shared_ptr<IAudioDataDecoder> createAudioDataDecoder(std::shared_ptr<Threading::ThreadPool> pool);
}

}  // namespace BV::Audio
