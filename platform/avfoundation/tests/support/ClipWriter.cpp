/*
 * Makes small clips and sounds with known content, and measures what comes back after decoding.
 * Video frames are painted in a fixed cycle of colours and written through the asset writer; the
 * colour helpers read a pixel and map it back to its place in that cycle, which tells a test which
 * frame it sees. Tones are written as sines with a peak of 8000, either into a clip, a hand-built
 * WAV file or bare MPEG audio frames. Decoded float samples are then judged by their level and by
 * the share of their power at one frequency. The helpers share no state beyond the constant colour
 * table.
 */
#include "platform/avfoundation/tests/support/ClipWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/avfoundation/AssetWriter.h"
#include "platform/avfoundation/PixelBufferPool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace Platform::AV::Testing {

// Listed as blue, green, red. The position in the table is what tests compare with a frame number
// modulo 6, so reordering the entries changes their expected values.
const ClipColour CLIP_COLOURS[6] = {{0, 0, 230},     {0, 230, 0},  {230, 0, 0},
                                    {230, 230, 230}, {20, 20, 20}, {0, 230, 230}};

namespace {

// Writes the bytes as B, G, R, A, so the buffer must have the BGRA layout; unlike pixelAt, it does
// not look at the format.
void fillFrame(CVPixelBufferRef buffer, ClipColour colour, bool marker) {
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(buffer));
    const std::size_t width = CVPixelBufferGetWidth(buffer), height = CVPixelBufferGetHeight(buffer);
    for (std::size_t y = 0; y < height; ++y) {
        // Rows are found by the buffer's own stride, which may be larger than width * 4.
        unsigned char* row = base + y * CVPixelBufferGetBytesPerRow(buffer);
        for (std::size_t x = 0; x < width; ++x) {
            const bool white = marker && x < width / 2 && y < height / 2;
            row[4 * x] = white ? 255 : colour.b;
            row[4 * x + 1] = white ? 255 : colour.g;
            row[4 * x + 2] = white ? 255 : colour.r;
            row[4 * x + 3] = 255;
        }
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}

// B, G, R of a pixel, whichever 32-bit layout the buffer has.
void pixelAt(CVPixelBufferRef buffer, std::size_t x, std::size_t y, int bgr[3]) {
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const unsigned char*>(CVPixelBufferGetBaseAddress(buffer));
    const unsigned char* p = base + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
    // ARGB keeps alpha in byte 0, so blue is the last byte of the pixel; in BGRA it is the first.
    if (CVPixelBufferGetPixelFormatType(buffer) == kCVPixelFormatType_32ARGB) {
        bgr[0] = p[3], bgr[1] = p[2], bgr[2] = p[1];
    } else {
        bgr[0] = p[0], bgr[1] = p[1], bgr[2] = p[2];
    }
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
}

}  // namespace

std::string writeClip(const std::string& path, const ClipOptions& options) {
    std::string error;
    auto writer = AssetWriter::create(path, error);
    EXPECT_TRUE(writer) << error;
    // EXPECT_TRUE records a failure but does not leave the function, so the null writer needs its
    // own return.
    if (!writer)
        return {};
    VideoSettings video;
    video.width = options.width;
    video.height = options.height;
    video.averageBitRate = 400000;
    std::copy(options.transform, options.transform + 6, video.transform);
    EXPECT_TRUE(writer->addVideoInput(video));
    if (options.sound) {
        EXPECT_TRUE(writer->addAudioInput(AudioSettings{44100, 1, 128000}));
    }
    if (!writer->startWriting()) {
        ADD_FAILURE() << writer->error();
        return {};
    }
    const double frameSeconds = 1.0 / options.framesPerSecond;
    // A timescale of 1000 puts the times on whole milliseconds, so at 30 frames per second frame 1
    // starts near 33 ms rather than at exactly 1/30 s.
    const auto toTime = [&](double seconds) { return CMTimeMakeWithSeconds(seconds, 1000); };
    writer->startSession(toTime(options.startSeconds));
    auto sound = std::make_shared<std::vector<std::int16_t>>(
        static_cast<std::size_t>(44100 * options.frames * frameSeconds), static_cast<std::int16_t>(3000));
    if (!options.tonesHz.empty()) {
        // The added 1 keeps i / part below the number of tones. With 3 samples and 2 tones, a part
        // of 1 would give index 2, past the end; a part of 2 gives at most 1. One second of two
        // tones has parts of 22051 samples.
        const std::size_t part = sound->size() / options.tonesHz.size() + 1;
        for (std::size_t i = 0; i < sound->size(); ++i)
            (*sound)[i] = static_cast<std::int16_t>(std::lround(
                8000.0 * std::sin(2.0 * M_PI * options.tonesHz[i / part] * static_cast<double>(i) / 44100.0)));
    }
    if (options.sound)
        writer->appendAudio(sound, sound->data(), sound->size(), toTime(options.startSeconds));
    for (int i = 0; i < options.frames; ++i) {
        CVPixelBufferRef buffer = writer->pixelBufferPool()->createPixelBuffer();
        fillFrame(buffer, CLIP_COLOURS[i % CLIP_COLOUR_COUNT], options.marker);
        // Readiness only limits how far ahead of the encoder the caller may get.
        while (!writer->isReadyForMoreMediaData(MediaType::Video))
            std::this_thread::yield();
        // Each time is worked out from the frame number, not added up, so rounding errors do not
        // grow along the clip.
        EXPECT_TRUE(writer->appendPixelBuffer(buffer, toTime(options.startSeconds + i * frameSeconds)));
        CVPixelBufferRelease(buffer);
    }
    // Ends one frame length after the last frame's start, so that frame lasts as long as the
    // others: 6 frames at 30 per second end at 0.2 s.
    writer->endSession(toTime(options.startSeconds + options.frames * frameSeconds));
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    writer->finishWriting([&] {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        // Notifying with the lock held keeps the waiter from seeing the flag and leaving, which
        // would destroy `done`, before this call is over.
        done.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(done.wait_for(guard, std::chrono::seconds(120), [&] { return finished; }));
    EXPECT_EQ(writer->status(), AssetWriterStatus::Completed) << writer->error();
    return writer->status() == AssetWriterStatus::Completed ? path : std::string();
}

int nearestClipColour(CVPixelBufferRef buffer, std::size_t x, std::size_t y) {
    int bgr[3];
    pixelAt(buffer, x, y, bgr);
    // The starting distance exceeds the largest possible one, 3 * 255 * 255 = 195075, so the first
    // colour is always taken.
    int best = -1, bestDistance = 1 << 30;
    for (int i = 0; i < CLIP_COLOUR_COUNT; ++i) {
        const int db = bgr[0] - CLIP_COLOURS[i].b, dg = bgr[1] - CLIP_COLOURS[i].g, dr = bgr[2] - CLIP_COLOURS[i].r;
        const int distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    // The limit is 4800, as if each channel were off by 40. B, G, R of 20, 20, 200 is 400 + 400 +
    // 900 = 1700 from colour 0 and matches it; a mid grey of 125 is at least 33075 from every
    // entry and gives -1.
    return bestDistance < 40 * 40 * 3 ? best : -1;
}

int centreClipColour(CVPixelBufferRef buffer) {
    // Samples the middle of the bottom-right quarter, (48, 36) in a 64 by 48 frame, which the
    // white marker in the top-left quarter does not reach.
    return nearestClipColour(buffer, CVPixelBufferGetWidth(buffer) * 3 / 4, CVPixelBufferGetHeight(buffer) * 3 / 4);
}

bool isWhite(CVPixelBufferRef buffer, std::size_t x, std::size_t y) {
    int bgr[3];
    pixelAt(buffer, x, y, bgr);
    // Table colour 3, with 230 in each channel, passes this too, so a marker stands out only on
    // frames of another colour.
    return bgr[0] > 215 && bgr[1] > 215 && bgr[2] > 215;
}

std::string wavTone(double hz, double seconds) {
    const auto count = static_cast<std::uint32_t>(seconds * 44100);
    std::string bytes;
    // Appends the low `size` bytes of the value, least significant first, as WAV files need.
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    bytes += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 36 bytes of remaining headers plus 2 per
    // sample. For 0.05 s that is 2205 samples and 36 + 4410 = 4446.
    put(36 + count * 2, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    // The sample rate lies at byte 24 and the byte rate at byte 28; the sound reader's tests
    // overwrite them there, so the header's layout must stay as it is.
    put(44100, 4);
    put(44100 * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(count * 2, 4);
    // Going through int16_t and then uint16_t keeps the two's complement bits of negative samples:
    // -1 is written as FF FF.
    for (std::uint32_t i = 0; i < count; ++i)
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(
                std::lround(8000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0)))),
            2);
    return bytes;
}

std::string mpegAudioTone(double hz, int frames, int channels, int sampleRate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    EXPECT_TRUE(codec);
    if (!codec)
        return {};
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->sample_rate = sampleRate;
    encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    encoder->bit_rate = 128000;
    av_channel_layout_default(&encoder->ch_layout, channels);
    std::string bytes;
    if (avcodec_open2(encoder, codec, nullptr) < 0) {
        ADD_FAILURE() << "Cannot open the MPEG audio encoder";
        avcodec_free_context(&encoder);
        return {};
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // The encoder sets its frame size when it is opened, so the frame can only be sized after
    // avcodec_open2.
    frame->nb_samples = encoder->frame_size;
    frame->format = encoder->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    av_frame_get_buffer(frame, 0);
    std::int64_t position = 0;
    // Takes the packets that are ready and stops when the encoder wants more input or has ended.
    // The bytes are copied before the packet is unreferenced.
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            bytes.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
            av_packet_unref(packet);
        }
    };
    for (int f = 0; f < frames; ++f) {
        // The encoder may still hold a reference to the previous samples, so the buffer is made
        // writable before it is filled again.
        av_frame_make_writable(frame);
        auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
        // `position` runs on across frames, which keeps the sine free of jumps at frame borders.
        // All channels get the same sample.
        for (int i = 0; i < frame->nb_samples; ++i, ++position)
            for (int c = 0; c < channels; ++c)
                samples[i * channels + c] = static_cast<std::int16_t>(
                    std::lround(8000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(position) / sampleRate)));
        frame->pts = position;
        avcodec_send_frame(encoder, frame);
        drain();
    }
    // A null frame tells the encoder that the input is over, so the second drain collects what it
    // still held back.
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    return bytes;
}

double tonePower(const std::vector<float>& interleaved, unsigned channels, double sampleRate, double hz) {
    // Goertzel's single-bin transform against the total energy.
    const std::size_t count = interleaved.size() / channels;
    if (count == 0)
        return 0;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / sampleRate);
    double s1 = 0, s2 = 0, energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = interleaved[i * channels];
        energy += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Silence has no energy to divide by and counts as no tone.
    if (energy <= 0)
        return 0;
    // Dividing by energy * N / 2 makes a pure tone come out near 1; two equally loud tones give
    // about 0.5 each.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A pure tone of N samples gives power N^2 A^2 / 4 and energy N A^2 / 2.
    return power / (energy * static_cast<double>(count) / 2.0);
}

// Channels are not told apart, so a silent channel lowers the result. A steady sine with a peak of
// 8000 / 32768 gives about 0.173, and an empty input gives 0.
double rms(const std::vector<float>& samples) {
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace Platform::AV::Testing
