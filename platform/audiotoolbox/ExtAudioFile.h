#pragma once
// The audio file services' stand-in over FFmpeg: a sound file opened by path
// or through read and size callbacks, read as interleaved signed 16-bit
// frames in a client format of any rate and channel count.
//
// Reads report through their status whether they met the end of the file
// (status NO_ERR with fewer frames) or failed (a negative status); positions
// are frames at the file's own rate.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform::AudioToolbox {

using OSStatus = std::int32_t;

namespace Status {
inline constexpr OSStatus NO_ERR = 0;
inline constexpr OSStatus POSITION_ERR = -40;
inline constexpr OSStatus FILE_NOT_FOUND = -43;
inline constexpr OSStatus UNSUPPORTED_FORMAT = 1718449215;  // 'fmt?'
inline constexpr OSStatus INVALID_FILE = 1685348671;        // 'dta?'
inline constexpr OSStatus BAD_PROPERTY_SIZE = 561211770;    // '!siz'
}  // namespace Status

// A status in words, with its four-character code or number: "damaged or invalid
// audio data ('dta?')".
std::string statusText(OSStatus status);

namespace FileType {
inline constexpr std::uint32_t WAVE = 0x57415645;  // 'WAVE'
inline constexpr std::uint32_t MPG3 = 0x4D504733;  // 'MPG3'
}  // namespace FileType

// A linear PCM stream description (the fields the engine uses).
struct StreamDescription {
    double sampleRate = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
};

// A client format of signed 16-bit packed interleaved samples.
StreamDescription signed16Format(double sampleRate, std::uint32_t channels);

// Bytes of the file from `position`; `actualCount` set to the bytes given.
// A status other than NO_ERR is a failure of the source.
using ReadProc = std::function<OSStatus(std::int64_t position, std::uint32_t requestCount, void* buffer,
                                        std::uint32_t* actualCount)>;
using GetSizeProc = std::function<std::int64_t()>;

class ExtAudioFile {
public:
    ExtAudioFile(const ExtAudioFile&) = delete;
    ExtAudioFile& operator=(const ExtAudioFile&) = delete;
    ~ExtAudioFile();

    // A plain file.
    static OSStatus openURL(const std::string& path, std::unique_ptr<ExtAudioFile>& file);
    // Bytes through callbacks; the type hint names the container (FileType).
    static OSStatus openWithCallbacks(ReadProc read, GetSizeProc getSize, std::uint32_t typeHint,
                                      std::unique_ptr<ExtAudioFile>& file);

    const StreamDescription& fileDataFormat() const { return fileFormat_; }
    // Frames at the file's rate.
    std::int64_t fileLengthFrames() const { return lengthFrames_; }
    const StreamDescription& clientDataFormat() const { return clientFormat_; }
    // Only signed 16-bit packed formats of 1 to 8 channels and a positive rate.
    OSStatus setClientDataFormat(const StreamDescription& format);

    // Reads up to `frames` frames into `interleaved`; `frames` becomes the count
    // read, 0 at the end of the file.
    OSStatus read(std::uint32_t& frames, std::int16_t* interleaved);
    OSStatus seek(std::int64_t frame);
    OSStatus tell(std::int64_t& frame) const;

    struct State;

private:
    explicit ExtAudioFile(std::unique_ptr<State> state);
    static OSStatus finishOpen(std::unique_ptr<State> state, std::unique_ptr<ExtAudioFile>& file);

    std::unique_ptr<State> state_;
    StreamDescription fileFormat_;
    StreamDescription clientFormat_;
    std::int64_t lengthFrames_ = 0;
};

}  // namespace Platform::AudioToolbox
