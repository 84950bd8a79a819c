/*
 * Opens a sound file or archive entry, converts it to 16-bit samples at the output rate and cuts
 * it into mono chunks. open() builds the new file in locals and publishes it under fileLock_, the
 * lock that decoding, seeks and position reads also take. decodeChunk() fills readBuffer_, rewinds
 * when loops remain, and mixes the channels down with the current weights. The pacing functions
 * compare frames delivered with time elapsed since restartPacing() to tell how long the next step
 * should wait.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Audio/StreamPlayer/AudioToolbox/internal/DecoderImpl.h"
#include "lns/ZFileSystem.h"

namespace BV::Audio {

using namespace Platform::AudioToolbox;

namespace {
// Used for the rewind in decodeChunk(), whose exception makes step() log the error and end the
// loop.
void check(OSStatus status) {
    if (status != Status::NO_ERR)
        throw Exception(statusText(status));
}

// Opening reports every platform failure alike; the status in words goes to the debug log.
void checkOpen(OSStatus status) {
    if (status == Status::NO_ERR)
        return;
    BV_LOG_DEBUG("[StreamPlayer] Open failed: %s\n", statusText(status).c_str());
    throw Exception("N\\A");
}

// A plain count, so that the start time fits in an atomic integer.
std::int64_t nowNanoseconds(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}
}  // namespace

// The archive entry that the read callbacks serve; it outlives the file objects reading it.
struct AudioToolboxAudioDecoder::Impl::ArchiveFile {
    explicit ArchiveFile(IO::File opened) : file(std::move(opened)) {}
    IO::File file;
};

AudioToolboxAudioDecoder::Impl::Impl(std::shared_ptr<Threading::ThreadPool> deliveryPool)
    : pool(std::move(deliveryPool)),
      queue(Threading::ThreadPool::createThreadPool(1, "audioDecoding", Threading::ThreadPriority::UserInteractive,
                                                    {true, true, 1.0})),
      clientFormat_(signed16Format(44100, 1)) {}

AudioToolboxAudioDecoder::Impl::~Impl() { close(); }

// The file goes first because its callbacks read through a pointer into archive_. fileFormat_ and
// fileLength_ keep the last file's values.
void AudioToolboxAudioDecoder::Impl::close() {
    std::lock_guard<std::mutex> guard(fileLock_);
    file_.reset();
    archive_.reset();
    accessor_.reset();
}

void AudioToolboxAudioDecoder::Impl::open(const std::string& path, SharedResourceAccessor accessor) {
    // The old file is gone even if the new one fails to open; decodeChunk() then returns null.
    close();
    std::unique_ptr<ExtAudioFile> opened;
    std::unique_ptr<ArchiveFile> archive;
    if (ZFileSystem::isZPath(path)) {
        std::optional<IO::File> entry;
        try {
            entry = IO::File::tryOpenRead(Utils::normalizedPath(path));
        } catch (const std::exception&) {
            // An archive that cannot be read holds no such file either.
        }
        if (!entry)
            throw FileNotFoundException("[StreamPlayer]", path);
        archive = std::make_unique<ArchiveFile>(std::move(*entry));
        std::string extension = IO::File::getFileExtension(path);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Any extension but wav, in either case, gets the MPG3 hint.
        const std::uint32_t hint = extension == "wav" ? FileType::WAVE : FileType::MPG3;
        // Points into the heap object, so it stays valid when the unique_ptr is later moved to
        // archive_.
        IO::File* source = &archive->file;
        auto read = [source](std::int64_t position, std::uint32_t count, void* buffer,
                             std::uint32_t* actual) -> OSStatus {
            // A negative position is refused before the cast, which would turn it into a huge
            // offset.
            const int result = position < 0 ? -1 : source->seek(static_cast<std::size_t>(position), false);
            if (result != 0) {
                BV_LOG_ERROR("[StreamPlayer] FileSeek error %d", result);
                if (actual)
                    *actual = 0;
                return Status::POSITION_ERR;
            }
            // Fewer bytes than asked for is not an error here: the count goes out through actual
            // with NO_ERR.
            const std::size_t got = source->readBytes(buffer, count);
            if (actual)
                *actual = static_cast<std::uint32_t>(got);
            return Status::NO_ERR;
        };
        auto size = [source]() -> std::int64_t {
            try {
                return static_cast<std::int64_t>(source->getSize());
            } catch (const std::exception&) {
                return -1;
            }
        };
        checkOpen(ExtAudioFile::openWithCallbacks(read, size, hint, opened));
    } else {
        checkOpen(ExtAudioFile::openURL(path, opened));
    }
    const StreamDescription fileFormat = opened->fileDataFormat();
    const auto channels = static_cast<int>(fileFormat.channelsPerFrame);
    // The read buffer and the weights hold 8 channels.
    if (channels > DecoderLimits::MAX_CHANNELS)
        throw Exception("[StreamPlayer] Unsupported channel count " + std::to_string(channels) + ": " + path);
    // With two or more channels the file is read with all of them, so that audioDownMix() can
    // weigh each one. A mono file keeps the client format already set.
    StreamDescription client = clientFormat_;
    if (channels >= 2)
        client = signed16Format(outputRate_.load(), static_cast<std::uint32_t>(channels));
    else if (client.channelsPerFrame == 0)  // a rate set before any file: mono at that rate
        client = signed16Format(outputRate_.load(), 1);
    checkOpen(opened->setClientDataFormat(client));
    {
        // Format, length and file change together, so getPosition() can't divide the new file's
        // frame by the old file's rate.
        std::lock_guard<std::mutex> guard(fileLock_);
        fileFormat_ = fileFormat;
        fileLength_ = opened->fileLengthFrames();
        clientFormat_ = client;
        file_ = std::move(opened);
        archive_ = std::move(archive);
        accessor_ = std::move(accessor);
    }
    BV_LOG_DEBUG("[StreamPlayer] Open: %s \n", path.c_str());
}

// Needs fileLock_ held and a file open. count goes in as the frames wanted and comes back as the
// frames read. Once failed is set, later calls for the same chunk read nothing.
std::uint32_t AudioToolboxAudioDecoder::Impl::readFrames(std::uint32_t frames, std::int16_t* into, bool& failed) {
    if (frames == 0 || failed)
        return 0;
    std::uint32_t count = frames;
    const OSStatus status = file_->read(count, into);
    if (status != Status::NO_ERR) {
        // A decoding error is not the end of the file: no loop over a broken file.
        BV_LOG_ERROR("[StreamPlayer] Decoding error: %s\n", statusText(status).c_str());
        failed = true;
    }
    return count;
}

// Reads in two halves, then tops up after a rewind. If the file ends 1000 frames in, n1 is 1000
// and n2 is 0; after the rewind 2048 frames bring the total to 3048, and the last read asks for
// the remaining 1048. There is one rewind at most per chunk, and whatever is still missing stays
// silent.
AudioChunkPtr AudioToolboxAudioDecoder::Impl::decodeChunk() {
    std::lock_guard<std::mutex> guard(fileLock_);
    if (!file_)
        return nullptr;
    AudioChunkPtr chunk(new std::int16_t[CHUNK_SAMPLES]());
    const auto c = static_cast<int>(clientFormat_.channelsPerFrame);
    // Without this, frames that are not read would repeat the previous chunk's sound.
    std::fill(readBuffer_, readBuffer_ + CHUNK_SAMPLES * c, std::int16_t{0});
    bool failed = false;
    constexpr auto FULL = static_cast<std::uint32_t>(CHUNK_SAMPLES);
    const std::uint32_t n1 = readFrames(DecoderLimits::HALF_CHUNK_FRAMES, readBuffer_, failed);
    const std::uint32_t n2 = readFrames(FULL - n1, readBuffer_ + n1 * c, failed);
    std::uint32_t total = n1 + n2;
    if (total < FULL) {
        // The count is of passes, not repeats: 3 rewinds twice, leaving 2 and then 1, and the
        // third pass ends. -1 loops without counting down.
        const int left = loops.load();
        if (!failed && (left > 1 || left == -1)) {
            if (left != -1)
                loops.store(left - 1);
            check(file_->seek(0));
            if (total < DecoderLimits::HALF_CHUNK_FRAMES)
                total += readFrames(DecoderLimits::HALF_CHUNK_FRAMES - n2, readBuffer_ + total * c, failed);
            total += readFrames(FULL - total, readBuffer_ + total * c, failed);
            BV_LOG_DEBUG("[StreamPlayer] EOF->Loop\n");
        } else {
            BV_LOG_DEBUG("[StreamPlayer] EOF->End\n");
            // The chunk with the file's tail is still returned and delivered; the following step
            // turns the request into IDLE.
            int expected = DecoderState::PLAYING;
            state.compare_exchange_strong(expected, DecoderState::STOP_REQUESTED);
        }
    }
    audioDownMix(readBuffer_, CHUNK_SAMPLES, c);
    // Copied out because consumers keep sharing the chunk while readBuffer_ is reused for the next
    // one.
    std::memcpy(chunk.get(), readBuffer_, CHUNK_SAMPLES * sizeof(std::int16_t));
    return chunk;
}

void AudioToolboxAudioDecoder::Impl::audioDownMix(std::int16_t* samples, std::size_t frames, int channels) const {
    // Working in place is possible because sample i is written only after frame i was read, and
    // later frames start at higher indexes.
    for (std::size_t i = 0; i < frames; ++i) {
        std::int32_t sum = 0;
        // Weights are fractions of 32768. In stereo with both at 16383, two samples of 10000 give
        // 4999 each, so 9998. Each product fits 32 bits, as does the sum of eight shifted ones.
        for (int j = 0; j < channels; ++j)
            sum += (static_cast<std::int32_t>(samples[i * channels + j]) * weights_[j]) >> 15;
        // Saturated: a wrapped sum would turn a loud mix into its opposite.
        samples[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
    }
}

void AudioToolboxAudioDecoder::Impl::setChannelVolume(int channel, float volume) {
    std::lock_guard<std::mutex> guard(fileLock_);
    const auto channels = static_cast<int>(clientFormat_.channelsPerFrame);
    if (channel < 0 || channel >= channels || channel >= DecoderLimits::MAX_CHANNELS)
        return;
    volume = std::clamp(std::isnan(volume) ? 0.0f : volume, -1.0f, 1.0f);
    volumes_[channel] = volume;
    weights_[channel] = static_cast<std::int16_t>(std::trunc(volume / static_cast<float>(channels) * 32767.0f));
}

bool AudioToolboxAudioDecoder::Impl::setSampleRate(int rate) {
    std::lock_guard<std::mutex> guard(fileLock_);
    // The rate paces the deliveries: it must be positive. Before any file the format
    // takes the last file's channel count, none; the next open sets the channels.
    if (rate <= 0) {
        BV_LOG_WARNING("[StreamPlayer] Sample rate %d refused\n", rate);
        return false;
    }
    outputRate_.store(rate);
    clientFormat_ = signed16Format(rate, fileFormat_.channelsPerFrame);
    return true;
}

void AudioToolboxAudioDecoder::Impl::setupOutputFormat(int rate, unsigned channels) {
    // The upper bound keeps a chunk of all channels within readBuffer_.
    if (rate <= 0 || channels == 0 || channels > DecoderLimits::MAX_CHANNELS)
        return;
    std::lock_guard<std::mutex> guard(fileLock_);
    outputRate_.store(rate);
    clientFormat_ = signed16Format(rate, channels);
}

// The frame is counted at the file's own rate; without a file nothing happens.
void AudioToolboxAudioDecoder::Impl::seekToFrame(std::int64_t frame, bool logFailure) {
    std::lock_guard<std::mutex> guard(fileLock_);
    if (!file_)
        return;
    const OSStatus status = file_->seek(frame);
    if (status != Status::NO_ERR && logFailure)
        BV_LOG_ERROR("[StreamPlayer] FileSeek error %d", static_cast<int>(status));
}

// This is where decoding has got to, which runs ahead of what is heard because chunks are decoded
// early.
float AudioToolboxAudioDecoder::Impl::getPosition() const {
    std::lock_guard<std::mutex> guard(fileLock_);
    if (!file_ || fileFormat_.sampleRate <= 0)
        return 0.0f;
    std::int64_t frame = 0;
    file_->tell(frame);
    return static_cast<float>(static_cast<double>(frame) / fileFormat_.sampleRate);
}

double AudioToolboxAudioDecoder::Impl::fileRate() const {
    std::lock_guard<std::mutex> guard(fileLock_);
    return fileFormat_.sampleRate;
}

// Needs no open file: length and rate stay from the last one opened. 441000 frames at 44100 Hz
// give 10 s.
float AudioToolboxAudioDecoder::Impl::getDuration() const {
    std::lock_guard<std::mutex> guard(fileLock_);
    if (fileFormat_.sampleRate <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(fileLength_) / fileFormat_.sampleRate);
}

// At 44100 Hz, right after the first chunk at 0 ms, 70 ms of lead make 3087 frames due; 4096 were
// delivered, so 1009 are ahead and the wait is 22 ms. A step that comes late finds fewer delivered
// than due, gets 0 and catches up at once.
std::int64_t AudioToolboxAudioDecoder::Impl::stepDelayMs(std::int64_t elapsedMs, std::int64_t deliveredFrames,
                                                         int pacingRate) {
    if (pacingRate <= 0)
        return 0;
    const std::int64_t due = (elapsedMs + DecoderLimits::LEAD_MS) * pacingRate / 1000;
    const std::int64_t ahead = (deliveredFrames - due) * 1000 / pacingRate;
    return std::max<std::int64_t>(0, ahead);
}

std::int64_t AudioToolboxAudioDecoder::Impl::nextStepDelayMs() const {
    const std::int64_t elapsed =
        (nowNanoseconds(std::chrono::steady_clock::now()) - startNanoseconds_.load()) / 1000000;
    return stepDelayMs(elapsed, deliveredFrames.load(), pacingRate_.load());
}

// Start time and frame count must be reset together: after a 10 s pause the old start would make
// 10 s of sound due at once. The rate is copied, so a later setSampleRate() does not change how
// frames already delivered are counted.
void AudioToolboxAudioDecoder::Impl::restartPacing(std::chrono::steady_clock::time_point start) {
    startNanoseconds_.store(nowNanoseconds(start));
    deliveredFrames.store(0);
    pacingRate_.store(outputRate_.load());
}

}  // namespace BV::Audio
