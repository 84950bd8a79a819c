/*
 * Runs audio in place through an effect chain, with the average of the stream players as a second
 * input when there are any. Parameters go straight to the chain and are also remembered, so that
 * initAudio can replay them after re-initialising it. Players live in a map under ids that the
 * other player calls take.
 */
#include "Src/Audio/AudioProcessor/AudioChainSubProcessor.h"

#include <algorithm>

#include "Src/Common/Log.h"

namespace BV::Audio {

AudioChainSubProcessor::AudioChainSubProcessor() : chain_(std::make_unique<AudioChain::AudioChainMain>()) {}

AudioChainSubProcessor::~AudioChainSubProcessor() {
    chain_.reset();
    players_.clear();
}

void AudioChainSubProcessor::initAudio(const AudioInfo& info) {
    chain_->init(info.channelsCount, info.discretization);
    // Must follow init and keep the list's order, as a later setting may depend on an earlier one.
    for (const auto& [id, value] : parameters_)
        chain_->setParameter(id, value);
}

void AudioChainSubProcessor::processAudio(float* samples, std::size_t count) {
    // The buffers hold one slice; a longer block is processed slice by slice.
    while (count > 0) {
        // A block of 10000 values runs as 4096, 4096 and 1808.
        const std::size_t slice = std::min(count, BLOCK_LIMIT);
        processSlice(samples, slice);
        samples += slice;
        count -= slice;
    }
}

void AudioChainSubProcessor::processSlice(float* samples, std::size_t count) {
    const int n = static_cast<int>(count);
    if (players_.empty()) {
        chain_->process(samples, samples, n);
        return;
    }
    std::fill_n(mix_, count, 0.0f);
    for (auto& [id, player] : players_) {
        // getAudioBuffer has to fill all count values: scratch_ is not cleared between players, so
        // a gap would repeat the previous player's samples.
        player->getAudioBuffer(scratch_, count);
        for (std::size_t i = 0; i < count; ++i)
            mix_[i] += scratch_[i];
    }
    // Divides by the players held, not those playing: one at 0.8 beside a silent one gives 0.4.
    const auto players = static_cast<float>(players_.size());
    for (std::size_t i = 0; i < count; ++i)
        mix_[i] /= players;
    chain_->process(samples, mix_, samples, n);
}

void AudioChainSubProcessor::setParameter(int id, float value) {
    BV_LOG_DEBUG("[AudioProcessor][AudioChainSubProcessor] Set param \n");
    chain_->setParameter(id, value);
    // Removing the old entry moves the id to the end: setting 1, 2, 1 leaves the order 2, 1.
    std::erase_if(parameters_, [id](const std::pair<int, float>& entry) { return entry.first == id; });
    parameters_.emplace_back(id, value);
}

float AudioChainSubProcessor::getParameter(int id) {
    BV_LOG_DEBUG("[AudioProcessor][AudioChainSubProcessor] Get param \n");
    // Returned as it is if the chain writes no value.
    float value = 0.0f;
    chain_->getParameter(id, &value);
    return value;
}

void AudioChainSubProcessor::clear() {
    chain_->clear();
    // Forgotten too, or the next initAudio would bring them back. The players stay.
    parameters_.clear();
}

int AudioChainSubProcessor::createStreamPlayer(const std::weak_ptr<ISpeakerOutputFactory>& factory,
                                               const std::string& path) {
    auto player = std::make_unique<StreamPlayer>(factory, decoderMaker_);
    player->open(path);
    // The id is taken only after open returns, so a throw above uses none and frees the player.
    players_[++lastId_] = std::move(player);
    return lastId_;
}

// An unknown id is ignored here, unlike in the other calls that take one.
void AudioChainSubProcessor::resetStreamPlayer(int id) { players_.erase(id); }

void AudioChainSubProcessor::onRecordingStarted() {
    for (auto& [id, player] : players_)
        player->onRecordingStarted();
}

void AudioChainSubProcessor::onRecordingStopped() {
    for (auto& [id, player] : players_)
        player->onRecordingStopped();
}

}  // namespace BV::Audio
