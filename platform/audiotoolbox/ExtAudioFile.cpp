/*
 * Decodes audio files with FFmpeg and hands them out as interleaved 16-bit samples in a rate and
 * channel count the client picks. Opening by path or by callbacks ends in one shared step that
 * finds the audio stream, opens its decoder and sets a default client format. A read pulls packets
 * through the decoder and the resampler into a pending buffer and copies from there. Seeking
 * empties that whole chain, restarts at or before the target and drops the surplus. Positions
 * given to or returned by seek and tell are in file frames, while read counts client frames.
 */
#include "platform/audiotoolbox/ExtAudioFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace Platform::AudioToolbox {

namespace {
constexpr int IO_BUFFER_SIZE = 32768;
constexpr std::uint32_t MAX_CLIENT_CHANNELS = 8;
}  // namespace

// Describes packed PCM in which a packet is a single frame, so stereo has 4 bytes per frame and
// per packet.
StreamDescription signed16Format(double sampleRate, std::uint32_t channels) {
    StreamDescription format;
    format.sampleRate = sampleRate;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = 16;
    format.bytesPerFrame = 2 * channels;
    format.bytesPerPacket = 2 * channels;
    format.framesPerPacket = 1;
    return format;
}

// Owns the FFmpeg objects and the read position. Its counters use different units: file frames for
// seekBase, seekTarget and lengthFrames, client frames for clientFramesSinceSeek and
// discardFrames, and single samples for pendingOffset.
struct ExtAudioFile::State {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVChannelLayout fileLayout{};
    AVChannelLayout clientLayout{};

    ReadProc readProc;
    GetSizeProc getSizeProc;
    std::int64_t ioPosition = 0;

    std::uint32_t clientChannels = 1;
    int clientRate = 0;
    int fileRate = 0;
    std::vector<std::int16_t> pending;    // converted frames not yet read, interleaved
    std::vector<std::int16_t> converted;  // the resampler's output, reused
    std::size_t pendingOffset = 0;        // in samples
    // The end is reached in two steps: endOfFile means the demuxer is finished and the decoder has
    // been flushed, drained that the resampler's remainder has been taken too.
    bool endOfFile = false;
    bool drained = false;
    std::int64_t seekBase = 0;               // file frame of the last seek
    std::int64_t clientFramesSinceSeek = 0;  // client frames handed out since then
    std::int64_t discardFrames = -1;         // client frames to drop after a seek (-1: not known yet)
    std::int64_t seekTarget = 0;
    std::int64_t lengthFrames = 0;

    ~State() {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        // The format context goes first because it still refers to io. A custom io context is not
        // freed with it, so it is released here, along with its current buffer, which FFmpeg may
        // have exchanged for another than the one first allocated.
        if (format)
            avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_channel_layout_uninit(&fileLayout);
        av_channel_layout_uninit(&clientLayout);
    }

    // Turns FFmpeg's sequential reads into readProc calls with an absolute position, which
    // ioPosition tracks. An error status becomes EIO, and zero bytes mean the end of the file.
    static int readPacket(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<State*>(opaque);
        std::uint32_t actual = 0;
        const OSStatus status = self->readProc(self->ioPosition, static_cast<std::uint32_t>(size), buffer, &actual);
        if (status != Status::NO_ERR)
            return AVERROR(EIO);
        if (actual == 0)
            return AVERROR_EOF;
        // A count larger than the request is cut to it, so FFmpeg is never told of more bytes than
        // its buffer holds.
        actual = std::min<std::uint32_t>(actual, static_cast<std::uint32_t>(size));
        self->ioPosition += actual;
        return static_cast<int>(actual);
    }

    static std::int64_t seekPacket(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        const std::int64_t size = self->getSizeProc ? self->getSizeProc() : -1;
        // AVSEEK_FORCE is a flag added to the mode and has to be masked off first. AVSEEK_SIZE
        // only asks for the size and moves nothing; the other modes move ioPosition, which the
        // next readPacket() uses.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return size;
            case SEEK_SET: self->ioPosition = offset; break;
            case SEEK_CUR: self->ioPosition += offset; break;
            case SEEK_END:
                if (size < 0)
                    return -1;
                self->ioPosition = size + offset;
                break;
            default: return -1;
        }
        return self->ioPosition < 0 ? -1 : self->ioPosition;
    }

    // Needs the client layout and rate to be set and the codec to be open. The old resampler goes
    // along with the sound it still holds, which is why seek() calls this as well.
    OSStatus makeResampler() {
        swr_free(&resampler);
        const int result = swr_alloc_set_opts2(&resampler, &clientLayout, AV_SAMPLE_FMT_S16, clientRate, &fileLayout,
                                               codec->sample_fmt, codec->sample_rate, 0, nullptr);
        if (result < 0 || swr_init(resampler) < 0)
            return Status::UNSUPPORTED_FORMAT;
        return Status::NO_ERR;
    }

    // Appends one decoded frame to `pending` in the client format; a null frame makes the
    // resampler give up its held samples.
    void convert(const AVFrame* decoded) {
        const int inFrames = decoded ? decoded->nb_samples : 0;
        // An upper bound that includes samples held from earlier calls; the true number is what
        // swr_convert returns.
        const int capacity = swr_get_out_samples(resampler, inFrames);
        if (capacity <= 0)
            return;
        std::vector<std::int16_t>& out = converted;
        // The scratch buffer only grows, so later frames of the same size need no new allocation.
        out.resize(std::max(out.size(), static_cast<std::size_t>(capacity) * clientChannels));
        std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
        const int got =
            swr_convert(resampler, outPlanes, capacity,
                        decoded ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr, inFrames);
        if (got <= 0)
            return;
        std::int64_t skip = 0;
        // The surplus after a seek may span several frames: with 300 to drop and 256 converted per
        // call, the first call drops all 256 and the second drops 44.
        if (discardFrames > 0) {
            skip = std::min<std::int64_t>(discardFrames, got);
            discardFrames -= skip;
        }
        pending.insert(pending.end(), out.begin() + skip * clientChannels,
                       out.begin() + std::int64_t{got} * clientChannels);
    }

    // Converts what the decoder holds; a failing decoder is an invalid file.
    OSStatus receiveFrames() {
        while (true) {
            const int result = avcodec_receive_frame(codec, frame);
            // Both codes mean that the decoder has nothing more to give for now, either until the
            // next packet or for good after a flush.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return Status::NO_ERR;
            if (result < 0)
                return Status::INVALID_FILE;
            if (discardFrames < 0) {
                // The first frame after a seek: drop the client frames before the target.
                std::int64_t start = seekTarget;
                // The timestamp tells where decoding really resumed. With a target of 44100, a
                // frame starting at 43008, a file rate of 44100 and a client rate of 22050, 1092
                // file frames become 546 client frames to drop. Without a timestamp the frame is
                // taken to start at the target, and nothing is dropped.
                if (frame->pts != AV_NOPTS_VALUE)
                    start = av_rescale_q(frame->pts, format->streams[streamIndex]->time_base, AVRational{1, fileRate});
                discardFrames = std::max<std::int64_t>(0, av_rescale(seekTarget - start, clientRate, fileRate));
            }
            convert(frame);
            av_frame_unref(frame);
        }
    }

    std::size_t pendingFrames() const { return (pending.size() - pendingOffset) / clientChannels; }

    // Decodes until at least `frames` client frames are pending or the file is used up. More may
    // be left over for the next read; fewer with NO_ERR means the end, not a failure.
    OSStatus fill(std::size_t frames) {
        while (pendingFrames() < frames && !drained) {
            if (endOfFile) {
                convert(nullptr);  // what the resampler still holds
                drained = true;
                break;
            }
            const int result = av_read_frame(format, packet);
            if (result == AVERROR_EOF) {
                // A null packet switches the decoder to draining, so frames it held back for
                // reordering or delay come out before the resampler is emptied.
                avcodec_send_packet(codec, nullptr);
                const OSStatus status = receiveFrames();
                // Set before the status is checked, so a later call goes on to the resampler's
                // remainder and does not flush the decoder a second time.
                endOfFile = true;
                if (status != Status::NO_ERR)
                    return status;
                continue;
            }
            if (result < 0)
                return Status::INVALID_FILE;
            if (packet->stream_index == streamIndex) {
                const int sent = avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    return Status::INVALID_FILE;
                const OSStatus status = receiveFrames();
                if (status != Status::NO_ERR)
                    return status;
            } else {
                av_packet_unref(packet);
            }
        }
        return Status::NO_ERR;
    }
};

ExtAudioFile::ExtAudioFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExtAudioFile::~ExtAudioFile() = default;

OSStatus ExtAudioFile::openURL(const std::string& path, std::unique_ptr<ExtAudioFile>& file) {
    file.reset();
    auto state = std::make_unique<State>();
    const int result = avformat_open_input(&state->format, path.c_str(), nullptr, nullptr);
    // Only a missing file gets its own status; every other failure to open counts as an
    // unsupported format.
    if (result < 0)
        return result == AVERROR(ENOENT) ? Status::FILE_NOT_FOUND : Status::UNSUPPORTED_FORMAT;
    return finishOpen(std::move(state), file);
}

OSStatus ExtAudioFile::openWithCallbacks(ReadProc read, GetSizeProc getSize, std::uint32_t typeHint,
                                         std::unique_ptr<ExtAudioFile>& file) {
    file.reset();
    if (!read)
        return Status::INVALID_FILE;
    auto state = std::make_unique<State>();
    state->readProc = std::move(read);
    state->getSizeProc = std::move(getSize);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IO_BUFFER_SIZE));
    // The state's address is stored as the callbacks' argument, so the State object must stay
    // where it is; passing on its unique_ptr does not move it.
    state->io =
        avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, state.get(), &State::readPacket, nullptr, &State::seekPacket);
    if (!state->io) {
        // Until a context exists nothing owns the buffer, so it has to be freed here; afterwards
        // ~State does that.
        av_free(buffer);
        return Status::INVALID_FILE;
    }
    state->format = avformat_alloc_context();
    state->format->pb = state->io;
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The bytes name their container when they can; the hint decides otherwise.
    const AVInputFormat* container = nullptr;
    // Probing keeps the bytes it read in the io context, so the demuxer still starts at the
    // beginning of the data.
    if (av_probe_input_buffer2(state->io, &container, nullptr, nullptr, 0, 0) < 0 || !container)
        container = av_find_input_format(typeHint == FileType::WAVE ? "wav" : "mp3");
    const int result = avformat_open_input(&state->format, nullptr, container, nullptr);
    if (result < 0) {
        state->format = nullptr;  // freed by avformat_open_input
        return Status::UNSUPPORTED_FORMAT;
    }
    return finishOpen(std::move(state), file);
}

// Both ways of opening end here. `file` was reset by the caller and is assigned only at the very
// end, so it stays empty on any failure.
OSStatus ExtAudioFile::finishOpen(std::unique_ptr<State> state, std::unique_ptr<ExtAudioFile>& file) {
    if (avformat_find_stream_info(state->format, nullptr) < 0)
        return Status::INVALID_FILE;
    const AVCodec* decoder = nullptr;
    state->streamIndex = av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (state->streamIndex < 0 || !decoder)
        return Status::UNSUPPORTED_FORMAT;
    AVStream* stream = state->format->streams[state->streamIndex];
    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec || avcodec_parameters_to_context(state->codec, stream->codecpar) < 0 ||
        avcodec_open2(state->codec, decoder, nullptr) < 0)
        return Status::UNSUPPORTED_FORMAT;
    const int channels = state->codec->ch_layout.nb_channels;
    if (channels <= 0 || state->codec->sample_rate <= 0)
        return Status::UNSUPPORTED_FORMAT;
    // Some files give a channel count without saying which speakers are meant; the default layout
    // for that count gives the resampler something to map from.
    if (state->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&state->fileLayout, channels);
    else
        av_channel_layout_copy(&state->fileLayout, &state->codec->ch_layout);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    state->fileRate = state->codec->sample_rate;

    // The stream's own duration is preferred over the container's. Both are converted to file
    // frames, so 2500000 microseconds at 44100 become 110250. Zero is kept for an unknown length,
    // and seek() and tell() then apply no upper limit.
    std::int64_t length = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        length = av_rescale_q(stream->duration, stream->time_base, AVRational{1, state->fileRate});
    else if (state->format->duration > 0)
        length = av_rescale_q(state->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, state->fileRate});
    state->lengthFrames = length;
    state->discardFrames = 0;

    std::unique_ptr<ExtAudioFile> opened(new ExtAudioFile(std::move(state)));
    opened->fileFormat_ = signed16Format(opened->state_->fileRate, static_cast<std::uint32_t>(channels));
    opened->fileFormat_.bitsPerChannel =
        static_cast<std::uint32_t>(av_get_bytes_per_sample(opened->state_->codec->sample_fmt) * 8);
    opened->lengthFrames_ = length;
    // Until a client format is set, reads deliver the file's channels at its rate
    // (a file of more channels than a client format holds reads nothing until then).
    if (opened->fileFormat_.channelsPerFrame <= MAX_CLIENT_CHANNELS) {
        const OSStatus status = opened->setClientDataFormat(signed16Format(opened->state_->fileRate, channels));
        if (status != Status::NO_ERR)
            return status;
    }
    file = std::move(opened);
    return Status::NO_ERR;
}

OSStatus ExtAudioFile::setClientDataFormat(const StreamDescription& format) {
    // The negated comparison also rejects a NaN rate, which a plain `<= 0` would let through.
    if (!(format.sampleRate > 0) || format.sampleRate > 1e6 || format.bitsPerChannel != 16 ||
        format.channelsPerFrame == 0 || format.channelsPerFrame > MAX_CLIENT_CHANNELS ||
        format.bytesPerFrame != 2 * format.channelsPerFrame || format.framesPerPacket != 1)
        return Status::UNSUPPORTED_FORMAT;
    State& s = *state_;
    std::int64_t position = 0;
    // Has to come before the new rate is stored, because tell() converts the delivered client
    // frames with the current one.
    tell(position);
    s.clientChannels = format.channelsPerFrame;
    s.clientRate = static_cast<int>(format.sampleRate);
    av_channel_layout_uninit(&s.clientLayout);
    if (format.channelsPerFrame == static_cast<std::uint32_t>(s.fileLayout.nb_channels))
        av_channel_layout_copy(&s.clientLayout, &s.fileLayout);  // same channels: no remix
    else
        av_channel_layout_default(&s.clientLayout, static_cast<int>(format.channelsPerFrame));
    // Must precede the seek below, which refuses to work without a resampler; on the first call
    // none exists yet.
    const OSStatus status = s.makeResampler();
    if (status != Status::NO_ERR)
        return status;
    clientFormat_ = format;
    // Returns to the same place in the file and drops pending samples that are still in the
    // previous format.
    return seek(position);
}

// `frames` is the number wanted on entry and the number delivered on return; the buffer must hold
// that many times the client's channel count. Zero frames with NO_ERR mark the end of the file.
OSStatus ExtAudioFile::read(std::uint32_t& frames, std::int16_t* interleaved) {
    State& s = *state_;
    const std::uint32_t wanted = frames;
    frames = 0;
    if (!s.resampler)
        return Status::UNSUPPORTED_FORMAT;
    const OSStatus status = s.fill(wanted);
    // Evaluated even when fill() failed, so frames decoded before the damage are still delivered
    // together with the error status.
    const std::size_t available = std::min<std::size_t>(wanted, s.pendingFrames());
    if (available > 0) {
        std::memcpy(interleaved, s.pending.data() + s.pendingOffset,
                    available * s.clientChannels * sizeof(std::int16_t));
        s.pendingOffset += available * s.clientChannels;
        // Reading moves the offset instead of shifting samples; once everything is read, both
        // start over and the vector keeps its memory.
        if (s.pendingOffset == s.pending.size()) {
            s.pending.clear();
            s.pendingOffset = 0;
        }
        s.clientFramesSinceSeek += static_cast<std::int64_t>(available);
    }
    frames = static_cast<std::uint32_t>(available);
    return status;
}

OSStatus ExtAudioFile::seek(std::int64_t frame) {
    State& s = *state_;
    if (!s.resampler)
        return Status::UNSUPPORTED_FORMAT;
    if (frame < 0)
        return Status::POSITION_ERR;
    s.pending.clear();
    s.pendingOffset = 0;
    s.seekBase = frame;
    s.seekTarget = frame;
    s.clientFramesSinceSeek = 0;
    s.drained = false;
    s.endOfFile = false;
    // A target at or past a known end needs no demuxer seek. Setting both flags makes the next
    // reads deliver zero frames, and seekBase is held at the length so that tell() does not go
    // beyond it.
    if (s.lengthFrames > 0 && frame >= s.lengthFrames) {
        s.endOfFile = true;
        s.drained = true;
        s.seekBase = s.lengthFrames;
        return Status::NO_ERR;
    }
    AVStream* stream = s.format->streams[s.streamIndex];
    const std::int64_t timestamp = av_rescale_q(frame, AVRational{1, s.fileRate}, stream->time_base);
    // Seeking backward lands at or before the target, so the surplus can be decoded and dropped.
    // The second attempt accepts any point up to the timestamp, for demuxers that refuse the
    // first.
    if (av_seek_frame(s.format, s.streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(s.format, s.streamIndex, INT64_MIN, timestamp, timestamp, 0) < 0)
        return Status::POSITION_ERR;
    // Decoder and resampler may still hold sound from the old position, which would otherwise be
    // heard after the jump.
    avcodec_flush_buffers(s.codec);
    const OSStatus status = s.makeResampler();
    // Where decoding resumes is known only once a frame arrives, so -1 leaves the amount for
    // receiveFrames() to work out.
    s.discardFrames = -1;
    return status;
}

OSStatus ExtAudioFile::tell(std::int64_t& frame) const {
    const State& s = *state_;
    frame = s.seekBase;
    // Client frames are scaled back to the file's rate: 1000 frames read at 8000 from a 48000 file
    // advance the position by 6000.
    if (s.clientRate > 0)
        frame += av_rescale(s.clientFramesSinceSeek, s.fileRate, s.clientRate);
    // Rounding and the resampler's remainder can carry the count slightly past the end, so a known
    // length caps it.
    if (s.lengthFrames > 0)
        frame = std::min(frame, s.lengthFrames);
    return Status::NO_ERR;
}

std::string statusText(OSStatus status) {
    const char* words = nullptr;
    switch (status) {
        case Status::NO_ERR: words = "no error"; break;
        case Status::POSITION_ERR: words = "a position outside the file"; break;
        case Status::FILE_NOT_FOUND: words = "file not found"; break;
        case Status::UNSUPPORTED_FORMAT: words = "unsupported or unreadable audio format"; break;
        case Status::INVALID_FILE: words = "damaged or invalid audio data"; break;
        case Status::BAD_PROPERTY_SIZE: words = "unsupported client format"; break;
        default: words = "audio file error"; break;
    }
    // Codes of four printable characters read as such, as the system prints them.
    const auto code = static_cast<std::uint32_t>(status);
    std::string fourCc;
    // Bytes are taken from the highest down, so 0x21646576 reads '!dev'. For -50 the first byte is
    // 0xFF, which is not printable, so the text is dropped and the plain number is shown.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            fourCc.clear();
            break;
        }
        fourCc += c;
    }
    return std::string(words) + " (" + (fourCc.size() == 4 ? "'" + fourCc + "'" : std::to_string(status)) + ")";
}

}  // namespace Platform::AudioToolbox
