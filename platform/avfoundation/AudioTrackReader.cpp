#include "platform/avfoundation/AudioTrackReader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/audioqueue/AudioOutput.h"
#include "platform/avfoundation/internal/AssetSource.h"
#include "platform/avfoundation/internal/StreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace Platform::AV {

namespace {

namespace Out = AudioQueue::OutputFormat;

// The highest rate of recorded sound. The resampler's filter grows with the ratio of the
// rates: a header claiming hundreds of MHz would have it allocate gigabytes.
constexpr int MAX_SAMPLE_RATE = 768000;

}  // namespace

struct AudioTrackReader::Impl {
    std::unique_ptr<Asset::Source> source;
    Detail::StreamDecoder stream;  // after the source it reads from
    SwrContext* resampler = nullptr;
    // The media time of the next frame given; unknown until a decoded frame
    // tells it (at the start and after a seek).
    bool timeKnown = false;
    double position = 0;
    // Frames before this time are dropped (after a seek).
    double trimBefore = 0;

    // What the resampler was made for: the rate, sample format and channel layout of
    // the frame it was opened on.
    int madeForRate = 0;
    int madeForFormat = -1;
    AVChannelLayout madeForLayout{};

    ~Impl() {
        swr_free(&resampler);
        av_channel_layout_uninit(&madeForLayout);
    }

    // A stream may change its rate, sample format or channels between frames (MPEG audio
    // frames each carry their own): a resampler reads its input as it was made for.
    bool resamplerFits(const AVFrame* frame) const {
        return resampler && frame->sample_rate == madeForRate && frame->format == madeForFormat &&
               av_channel_layout_compare(&frame->ch_layout, &madeForLayout) == 0;
    }

    bool openResampler(std::string& error) {
        const AVFrame* frame = stream.frame;
        swr_free(&resampler);
        av_channel_layout_uninit(&madeForLayout);
        madeForRate = frame->sample_rate;
        madeForFormat = frame->format;
        if (av_channel_layout_copy(&madeForLayout, &frame->ch_layout) < 0)
            madeForFormat = -1;  // never fits: opened again for the next frame
        if (frame->sample_rate <= 0 || frame->sample_rate > MAX_SAMPLE_RATE) {
            error = "Cannot resample the sound at " + std::to_string(frame->sample_rate) + " Hz";
            return false;
        }
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, Out::CHANNELS);
        // Zeroed: the copy first releases what the target held, a custom map included.
        AVChannelLayout inLayout{};
        if (frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        else
            av_channel_layout_default(&inLayout, 1);
        if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, inLayout.nb_channels);
        const bool mono = inLayout.nb_channels == 1;
        int result = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, Out::SAMPLE_RATE, &inLayout,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // Mono plays at full level on every side (the resampler's default lowers it by 3 dB).
        if (result >= 0 && mono) {
            const double matrix[Out::CHANNELS] = {1.0, 1.0};
            result = swr_set_matrix(resampler, matrix, 1);
        }
        if (result < 0 || swr_init(resampler) < 0) {
            swr_free(&resampler);
            error = "Cannot resample the sound";
            return false;
        }
        return true;
    }
};

AudioTrackReader::AudioTrackReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioTrackReader::~AudioTrackReader() = default;

std::unique_ptr<AudioTrackReader> AudioTrackReader::create(const std::shared_ptr<const Asset>& asset,
                                                           std::string& error) {
    if (!asset) {
        error = "No asset";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->source = asset->openSource(error);
    if (!impl->source)
        return nullptr;
    if (!impl->stream.open(impl->source->format, AVMEDIA_TYPE_AUDIO, "audio", asset->url(), 0, error))
        return nullptr;
    return std::unique_ptr<AudioTrackReader>(new AudioTrackReader(std::move(impl)));
}

std::size_t AudioTrackReader::read(std::vector<float>& out, double& startTime) {
    Impl& impl = *impl_;
    for (;;) {
        if (!impl.stream.decodeOne(error_))
            return 0;
        if (!impl.resamplerFits(impl.stream.frame) && !impl.openResampler(error_)) {
            av_frame_unref(impl.stream.frame);
            return 0;
        }
        if (!impl.timeKnown) {
            const std::int64_t pts = impl.stream.frame->best_effort_timestamp;
            impl.position = pts != AV_NOPTS_VALUE ? static_cast<double>(pts) * av_q2d(impl.stream.timeBase) : 0.0;
            impl.timeKnown = true;
        }
        const int room = swr_get_out_samples(impl.resampler, impl.stream.frame->nb_samples);
        const std::size_t base = out.size();
        out.resize(base + static_cast<std::size_t>(std::max(room, 0)) * Out::CHANNELS);
        auto* target = reinterpret_cast<std::uint8_t*>(out.data() + base);
        const int made = swr_convert(impl.resampler, &target, room,
                                     const_cast<const std::uint8_t**>(impl.stream.frame->extended_data),
                                     impl.stream.frame->nb_samples);
        av_frame_unref(impl.stream.frame);
        if (made < 0) {
            out.resize(base);
            error_ = "Cannot resample the sound";
            return 0;
        }
        out.resize(base + static_cast<std::size_t>(made) * Out::CHANNELS);
        double start = impl.position;
        impl.position += static_cast<double>(made) / Out::SAMPLE_RATE;
        // After a seek: drop what lies before the target.
        std::size_t count = static_cast<std::size_t>(made);
        if (start < impl.trimBefore) {
            const auto drop = std::min<std::size_t>(
                count, static_cast<std::size_t>(std::llround((impl.trimBefore - start) * Out::SAMPLE_RATE)));
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(base),
                      out.begin() + static_cast<std::ptrdiff_t>(base + drop * Out::CHANNELS));
            count -= drop;
            start += static_cast<double>(drop) / Out::SAMPLE_RATE;
        }
        if (count == 0)
            continue;
        startTime = start;
        return count;
    }
}

bool AudioTrackReader::seek(double seconds) {
    Impl& impl = *impl_;
    seconds = std::max(0.0, seconds);
    if (!impl.stream.seek(seconds, error_))
        return false;
    swr_free(&impl.resampler);  // its delay line holds sound of before the seek
    impl.timeKnown = false;
    impl.trimBefore = seconds;
    return true;
}

}  // namespace Platform::AV
