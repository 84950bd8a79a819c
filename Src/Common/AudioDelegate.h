#pragma once
// The host's sound playback for lens audio components: files opened by name
// into handles, each played, paused, positioned and mixed by handle. The
// completion callable of `open` runs when playback of that handle ends.
// FilterWithAudioDelegate is the older interface by file name.

#include <cstdint>
#include <string>

#include "Src/Common/Base/Callable.h"

namespace BV {

class DiorelAudioDelegate {
public:
    using Handle = std::int64_t;  // chosen by the host; -1: the file's format cannot be played
    using Completion = Common::Callable<void(Handle, bool)>;

    virtual ~DiorelAudioDelegate() = default;
    virtual Handle open(const std::string& fileName, Completion onFinished) = 0;
    virtual void close(Handle handle) = 0;
    virtual float getDuration(Handle handle) = 0;
    virtual bool isPlaying(Handle handle) = 0;
    virtual float getPosition(Handle handle) = 0;
    virtual bool setPosition(Handle handle, float seconds) = 0;
    virtual bool play(Handle handle, std::int16_t repeatCount) = 0;
    virtual bool pause(Handle handle) = 0;
    virtual bool resume(Handle handle) = 0;
    virtual bool stop(Handle handle) = 0;
    virtual void setVolume(Handle handle, float volume) = 0;
    virtual float getVolume(Handle handle) = 0;
    virtual void setPan(Handle handle, float pan) = 0;
    virtual float getPan(Handle handle) = 0;
};

class FilterWithAudioDelegate {
public:
    virtual ~FilterWithAudioDelegate() = default;
    virtual void play(const std::string& fileName, int repeatCount) = 0;
    virtual void stop(const std::string& fileName, bool flag) = 0;
    virtual bool isPlaying(const std::string& fileName) = 0;
    virtual void setVolume(const std::string& fileName, float volume) = 0;
};

}  // namespace BV
