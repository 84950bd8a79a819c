/*
 * Lets a test check the order of calls across a player's decoder and speaker. The factory owns the
 * journal and hands it to each speaker it makes; a test that gives the same journal to its decoder
 * gets both sets of calls in one sequence. The journal and the chunk list have locks, so they can
 * be filled on one thread and read on another. Audio chunks and plain getters stay out of the
 * journal.
 */
#pragma once
// Recording fakes of the host's speaker output and its factory, and of a
// decoder: every call is written to one journal ("decoder play -1",
// "speaker stop", ...); the speaker keeps the chunks it was given.

#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "Src/Audio/StreamPlayer/AudioInterfaces.h"

namespace BV::Audio::Testing {

class CallJournal {
public:
    void add(std::string call) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(std::move(call));
    }
    // Hands over the entries and leaves the list empty in one locked step, so two takes in a row
    // split the calls between them with none lost or seen twice.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(calls_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::string> calls_;
};

class RecordingSpeakerOutput final : public ISpeakerAudioOutput {
public:
    explicit RecordingSpeakerOutput(std::shared_ptr<CallJournal> journal) : journal_(std::move(journal)) {}
    // Writes no journal entry, so the number and timing of chunks cannot disturb an expected call
    // sequence. The pointer is kept, which leaves the samples available for as long as this fake
    // lives.
    void processAudio(AudioChunkPtr chunk) override {
        std::lock_guard<std::mutex> guard(lock_);
        chunks_.push_back(std::move(chunk));
    }
    void reset() override { journal_->add("speaker reset"); }
    // The callback itself is dropped and is never called from here.
    void setProcessCallback(ProcessCallback) override { journal_->add("speaker setProcessCallback"); }
    void play(int loops) override { journal_->add("speaker play " + std::to_string(loops)); }
    void pause() override { journal_->add("speaker pause"); }
    void stop() override { journal_->add("speaker stop"); }
    void resume() override { journal_->add("speaker resume"); }
    // The journal records that the volume was set but not its value, which getVolume returns.
    void setVolume(float volume) override {
        journal_->add("speaker setVolume");
        volume_ = volume;
    }
    float getVolume() override { return volume_; }
    void setSampleRate(int rate) override { journal_->add("speaker setSampleRate " + std::to_string(rate)); }
    void setFeatureFlags(int flags) override { journal_->add("speaker setFeatureFlags " + std::to_string(flags)); }

    std::size_t chunkCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return chunks_.size();
    }

private:
    std::shared_ptr<CallJournal> journal_;
    std::mutex lock_;
    std::vector<AudioChunkPtr> chunks_;
    float volume_ = 1.0f;
};

class RecordingSpeakerFactory final : public ISpeakerOutputFactory {
public:
    std::shared_ptr<ISpeakerAudioOutput> createSpeakerOutput(std::shared_ptr<Threading::ThreadPool>) override {
        auto output = std::make_shared<RecordingSpeakerOutput>(journal);
        outputs.push_back(output);
        return output;
    }
    std::shared_ptr<CallJournal> journal = std::make_shared<CallJournal>();
    // Shares ownership of the speakers, so a test can still inspect one through outputs.at(0)
    // after the player has let go of it.
    std::vector<std::shared_ptr<RecordingSpeakerOutput>> outputs;
};

class RecordingDecoder final : public IAudioDataDecoder {
public:
    explicit RecordingDecoder(std::shared_ptr<CallJournal> journal) : journal_(std::move(journal)) {}
    // No file is touched, so any path will do.
    void open(const std::string& path, SharedResourceAccessor) override { journal_->add("decoder open " + path); }
    void play(int loops) override { journal_->add("decoder play " + std::to_string(loops)); }
    void pause() override { journal_->add("decoder pause"); }
    void stop() override { journal_->add("decoder stop"); }
    void resume() override { journal_->add("decoder resume"); }
    // Seconds are cut to a whole number: 2.7 is written as "2".
    void setPosition(float seconds) override { journal_->add("decoder setPosition " + std::to_string(int(seconds))); }
    float getPosition() const override { return 0.0f; }
    bool isPlaying() const override { return false; }
    void setLoop(bool loop) override { journal_->add(std::string("decoder setLoop ") + (loop ? "1" : "0")); }
    void setSampleRate(int rate) override { journal_->add("decoder setSampleRate " + std::to_string(rate)); }
    void setChannelVolume(int channel, float) override {
        journal_->add("decoder setChannelVolume " + std::to_string(channel));
    }
    float getDuration() const override { return 0.0f; }
    void setFeatureFlags(int flags) override { journal_->add("decoder setFeatureFlags " + std::to_string(flags)); }
    // Consumers are not kept, so this decoder delivers no chunks; tests of the data flow need a
    // real one.
    void addAudioDataConsumer(IAudioDataConsumer*) override {}

private:
    std::shared_ptr<CallJournal> journal_;
};

}  // namespace BV::Audio::Testing
