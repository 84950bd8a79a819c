// The decoded sound of an asset: its first audio track, resampled to the
// audio output's format (32-bit float, interleaved, at the output's rate and
// channel count), with the media time of every block.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/avfoundation/Asset.h"

namespace Platform::AV {

class AudioTrackReader {
public:
    // Null (with `error`) when the asset has no decodable audio track.
    static std::unique_ptr<AudioTrackReader> create(const std::shared_ptr<const Asset>& asset, std::string& error);
    ~AudioTrackReader();
    AudioTrackReader(const AudioTrackReader&) = delete;
    AudioTrackReader& operator=(const AudioTrackReader&) = delete;

    // Appends the next decoded frames to `out` and gives the media time of
    // the first of them; 0 frames at the end of the track or on a decoding
    // error (see error()).
    std::size_t read(std::vector<float>& out, double& startTime);
    // The next frames read start at `seconds` (or at the track's start).
    bool seek(double seconds);
    std::string error() const { return error_; }

    struct Impl;

private:
    explicit AudioTrackReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace Platform::AV
