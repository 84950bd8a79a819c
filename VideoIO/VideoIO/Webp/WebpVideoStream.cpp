/*
 * Plays an animated WebP by composing its frames on a full-size canvas and choosing the frame to
 * show from the time that has passed. Preparing comes first: it reads the file, opens the demuxer
 * and allocates two canvases, one shown and one being composed, which swap after each frame. A
 * request for the next image walks the frame durations to find the due frame, then composes what
 * is needed from the nearest key frame on. Frame details are gathered only as far as playback has
 * reached. The texture variant loads the same canvas into a pooled texture.
 */
#include "VideoIO/VideoIO/Webp/WebpVideoStream.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV {

namespace {

constexpr int BYTES_PER_PIXEL = 4;

struct DemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// A rectangle of the canvas, y counted from the bottom row.
struct CanvasRect {
    int x = 0, y = 0, width = 0, height = 0;
    // The right and top edges are exclusive: x = 2 with width 3 covers columns 2, 3 and 4.
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

}  // namespace

class WebpVideoStream::Impl {
public:
    struct FrameInfo {
        int x = 0;
        int y = 0;  // from the bottom of the canvas
        int width = 0;
        int height = 0;
        int disposeMethod = 0;
        int duration = 0;
        bool hasAlpha = false;
        bool isKeyFrame = false;
        // The nearest key frame at or before this one, where composing can start without any
        // earlier frame.
        int keyFrameIndex = 0;
        CanvasRect rect() const { return {x, y, width, height}; }
    };
    // What the next frame must know about the one on show. Disposal happens late: the area is
    // cleared only while the next frame is composed.
    struct DecodedFrame {
        int disposeMethod = WEBP_MUX_DISPOSE_NONE;
        CanvasRect rect;
    };

    Impl(WebpVideoStream& owner, Clock clock) : owner_(owner), clock_(clock ? std::move(clock) : defaultClock()) {}

    static Clock defaultClock() {
        return [] { return std::chrono::steady_clock::now(); };
    }

    [[noreturn]] void fail(const std::string& detail) const {
        throw Exception("Invalid WebP provided at path " + owner_.getPath() + ";" + " " + detail);
    }

    void prepare(bool loop) {
        // A second prepare starts over: the file may have changed.
        frameInfo_.clear();
        lastKnownIndex_ = -1;
        totalDuration_ = 0;
        currentIndex_ = -1;
        lastDecoded_ = DecodedFrame{};
        loop_ = loop;
        // The demuxer does not copy its input, so the bytes live in a member and must stay
        // unchanged for as long as this demuxer is read.
        fileBytes_ = FileUtils::readFileToVector(owner_.getPath());
        WebPData data{fileBytes_.data(), fileBytes_.size()};
        demuxer_.reset(WebPDemux(&data));
        // A file that cannot be parsed gives no demuxer and counts as having zero frames, so both
        // cases end in the same error.
        frameCount_ = demuxer_ ? static_cast<int>(WebPDemuxGetI(demuxer_.get(), WEBP_FF_FRAME_COUNT)) : 0;
        if (frameCount_ == 0)
            fail("number of frames is zero");
        canvasWidth_ = static_cast<int>(WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_WIDTH));
        canvasHeight_ = static_cast<int>(WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_HEIGHT));
        backgroundColor_ = 0;
        fillByByte_ = true;
        if (canvasWidth_ <= 0 || canvasHeight_ <= 0)
            fail("width or height is less than 0");
        shown_ = std::make_shared<ImageObjC>(canvasWidth_, canvasHeight_, ColorSpace::RGBA, false);
        work_ = std::make_shared<ImageObjC>(canvasWidth_, canvasHeight_, ColorSpace::RGBA, false);
        if (!WebPInitDecoderConfig(&config_))
            fail("Can't init config");
        config_.output.colorspace = MODE_RGBA;
        config_.output.is_external_memory = 1;
        // Decoded rows run bottom first, in line with the rectangles, whose y is counted from the
        // bottom row.
        config_.options.flip = verticalFlip_ ? 1 : 0;
        frameInfo_.resize(static_cast<std::size_t>(frameCount_));
        // Time runs from here and not from the first image: a late first request may start beyond
        // frame 0.
        clockOrigin_ = clock_();
        playing_ = true;
        playCount_ = 0;
    }

    void pause() { playing_ = false; }
    void resume() {
        // Without this check a resume during playback would restart the time of the current frame.
        if (playing_)
            return;
        clockOrigin_ = clock_();
        playing_ = true;
    }

    // Fills the frame information up to `index`; `iterator` (when given) is frame index + 1.
    void fillFrameInfo(int index, const WebPIterator* iterator = nullptr) {
        // Frames already known are skipped, so each duration enters the total once, however often
        // an index is asked for.
        for (int i = lastKnownIndex_ + 1; i <= index; ++i) {
            WebPIterator own{};
            const WebPIterator* frame = iterator;
            // The given iterator describes only the last frame of the range; those before it are
            // looked up here. The demuxer numbers frames from 1.
            if (i != index || !iterator) {
                if (!WebPDemuxGetFrame(demuxer_.get(), i + 1, &own))
                    fail("Can't get frame " + std::to_string(i));
                frame = &own;
            }
            FrameInfo& info = frameInfo_[static_cast<std::size_t>(i)];
            info.x = frame->x_offset;
            // WebP measures from the top. On a canvas 100 rows high, a frame at offset 10 with
            // height 30 gets y = 100 - 10 - 30 = 60 and fills rows 60 to 89 from the bottom.
            info.y = canvasHeight_ - frame->y_offset - frame->height;
            info.width = frame->width;
            info.height = frame->height;
            info.disposeMethod = frame->dispose_method;
            info.duration = frame->duration;
            info.hasAlpha = frame->has_alpha != 0;
            if (frame == &own)
                WebPDemuxReleaseIterator(&own);
            if (info.x < 0 || info.y < 0 || info.x + info.width > canvasWidth_ || info.width <= 0 || info.height <= 0)
                fail("Can't get frame " + std::to_string(i));  // the demuxer keeps frames inside the canvas
            const bool coversCanvas = info.width == canvasWidth_ && info.height == canvasHeight_;
            // A key frame needs nothing from the canvas before it: it is the first, or it is
            // opaque and covers everything.
            bool key = i == 0 || (coversCanvas && !info.hasAlpha);
            if (!key) {
                const FrameInfo& previous = frameInfo_[static_cast<std::size_t>(i - 1)];
                const bool previousCovers = previous.width == canvasWidth_ && previous.height == canvasHeight_;
                // The third case is a canvas that is empty again. The previous frame was cleared
                // to background, and either it covered the canvas or it was a key frame itself, so
                // that its surroundings were background already.
                key = previous.disposeMethod == WEBP_MUX_DISPOSE_BACKGROUND && (previous.isKeyFrame || previousCovers);
            }
            info.isKeyFrame = key;
            // With key frames at 0 and 4, frame 6 inherits 4 through frame 5.
            info.keyFrameIndex = key ? i : frameInfo_[static_cast<std::size_t>(i - 1)].keyFrameIndex;
            totalDuration_ += static_cast<std::uint32_t>(std::max(0, info.duration));
            lastKnownIndex_ = i;
        }
    }

    bool isKeyFrame(int index) {
        fillFrameInfo(index);
        return frameInfo_[static_cast<std::size_t>(index)].isKeyFrame;
    }
    int keyFrameIndex(int index) {
        fillFrameInfo(index);
        return frameInfo_[static_cast<std::size_t>(index)].keyFrameIndex;
    }
    int duration(int index) {
        fillFrameInfo(index);
        return frameInfo_[static_cast<std::size_t>(index)].duration;
    }

    // Starts at the frame on show and steps forward while the elapsed time exceeds a frame's
    // duration. With three frames of 100 ms in a loop and the first request at 750 ms, it passes
    // frames 0 and 1, drops one round of 300 ms at frame 2, steps on over frame 2 and frame 0, and
    // stops at frame 1 with 50 ms elapsed.
    std::shared_ptr<ImageObjC> next() {
        if (currentIndex_ >= frameCount_)
            fail("Trying to get next image for more frames than there is in webp");
        const auto now = clock_();
        const int last = frameCount_ - 1;
        int j = currentIndex_ < 0 ? 0 : currentIndex_;
        bool wrapped = false;
        for (;;) {
            // Also gathers the details up to j, so the total duration becomes complete when the
            // walk first reaches the last frame.
            const int d = duration(j);
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - clockOrigin_).count();
            if (!wrapped && lastKnownIndex_ == last) {
                // Has to be handled before the division by the total below.
                if (totalDuration_ == 0) {
                    // Nothing is timed: one frame per call.
                    int target = currentIndex_ + 1;
                    if (currentIndex_ >= last) {
                        target = last;
                        if (loop_) {
                            ++playCount_;
                            target = 0;
                        }
                    }
                    composeFrame(target);
                    return shown_;
                }
                // Whole rounds are removed at once, so a long gap does not walk the loop many
                // times: 550 ms with a total of 300 leaves 250 and moves the origin by 300.
                const auto loops = elapsed / static_cast<std::int64_t>(totalDuration_);
                clockOrigin_ += std::chrono::milliseconds(loops * static_cast<std::int64_t>(totalDuration_));
                elapsed -= loops * static_cast<std::int64_t>(totalDuration_);
                wrapped = true;
            }
            // The limit is inclusive: a frame of 100 ms is still shown at 100 and gives way at
            // 101.
            if (elapsed <= d)
                break;
            if (j == last) {
                ++playCount_;
                if (!loop_)
                    break;
                j = 0;
            } else {
                ++j;
            }
            // The origin moves by the frame's duration and is not set to now, so lateness carries
            // over: a 40 ms frame left at 55 ms has already used 15 ms of the next one.
            clockOrigin_ += std::chrono::milliseconds(d);
        }
        if (j != currentIndex_) {
            // A target behind the shown frame means the loop began again, so composing restarts at
            // 0. Otherwise it continues after the shown frame, and in both cases earlier frames
            // are skipped up to the key frame: shown 2, due 6 and key 4 composes 4, 5 and 6.
            int first = currentIndex_ > j ? 0 : currentIndex_ + 1;
            first = std::max(first, keyFrameIndex(j));
            for (int i = first; i <= j; ++i)
                composeFrame(i);
        }
        // The image is not a copy. It becomes the work canvas once another frame is composed and
        // is overwritten by the one after, so a caller that keeps it longer has to copy it.
        return shown_;
    }

    // Puts the new pixel n over the old pixel o, with colours not multiplied by alpha, and leaves
    // the result in n.
    static void blendPixel(unsigned char* n, const unsigned char* o) {
        const std::uint32_t na = n[3];
        if (na == 255)
            return;
        // Besides being quicker, this keeps the alpha sum a above 0 for the division below.
        if (na == 0) {
            std::memcpy(n, o, 4);
            return;
        }
        const std::uint32_t da = (static_cast<std::uint32_t>(o[3]) * (256 - na)) >> 8;
        const std::uint32_t a = na + da;
        // Fixed-point 1 / a with 24 bits. For na = 128 over an opaque pixel, da = 127, a = 255 and
        // scale = 65793; colours 200 and 100 give (25600 + 12700) * 65793 >> 24 = 150. The product
        // is at most 255 * 2^24 and so fits in 32 bits.
        const std::uint32_t scale = (1u << 24) / a;
        for (int c = 0; c < 3; ++c)
            n[c] = static_cast<unsigned char>(((n[c] * na + o[c] * da) * scale) >> 24);
        n[3] = static_cast<unsigned char>(a);
    }

    // Expects the canvas on show to hold the preceding frame unless this one is a key frame; next
    // keeps to that order. A failure throws before the swap, so the shown canvas and the current
    // index stay as they were.
    void composeFrame(int index) {
        if (index == currentIndex_)
            return;
        if (index >= frameCount_)
            fail("Trying to get frame at index " + std::to_string(index) + " while webp has only " +
                 std::to_string(frameCount_) + " frames");
        WebPIterator iterator{};
        if (!WebPDemuxGetFrame(demuxer_.get(), index + 1, &iterator))
            fail("Can't get frame " + std::to_string(index));
        // Releases the iterator on each way out, including the exceptions thrown by fail.
        struct Release {
            WebPIterator* it;
            ~Release() { WebPDemuxReleaseIterator(it); }
        } release{&iterator};
        fillFrameInfo(index, &iterator);
        const FrameInfo& info = frameInfo_[static_cast<std::size_t>(index)];
        const CanvasRect rect = info.rect();
        const std::size_t stride = work_->bytesPerRow;
        unsigned char* canvas = work_->data;

        // The decoder writes straight into the frame's rectangle of the work canvas.
        config_.output.u.RGBA.rgba =
            canvas + static_cast<std::size_t>(rect.y) * stride + static_cast<std::size_t>(rect.x) * BYTES_PER_PIXEL;
        // Stepping by the canvas stride places each decoded row in its own canvas row.
        config_.output.u.RGBA.stride = static_cast<int>(stride);
        // The last row ends at the frame's right edge, not at a full stride: a 20 by 10 frame with
        // a stride of 400 needs 9 * 400 + 80 = 3680 bytes.
        config_.output.u.RGBA.size =
            stride * static_cast<std::size_t>(rect.height - 1) + static_cast<std::size_t>(rect.width) * BYTES_PER_PIXEL;

        // The work canvas still holds an older frame. The decoder overwrites only the rectangle,
        // so the rest is cleared here, and a key frame is then complete.
        clearOutside(rect);
        const VP8StatusCode status = WebPDecode(iterator.fragment.bytes, iterator.fragment.size, &config_);
        if (status != VP8_STATUS_OK)
            fail("Can't decode webp frame with index " + std::to_string(index) + "; status code " +
                 std::to_string(static_cast<int>(status)));

        if (!info.isKeyFrame) {
            const bool previousDisposed = lastDecoded_.disposeMethod == WEBP_MUX_DISPOSE_BACKGROUND;
            const CanvasRect& previous = lastDecoded_.rect;
            const unsigned char* old = shown_->data;
            // Say the previous frame covered columns 0 to 9 and is disposed, and the new one
            // covers 5 to 14 of 20. In rows common to both, 0 to 4 stay background, 5 to 9 keep
            // the decoded pixel, 10 to 14 are blended over the old canvas if the frame asks for
            // it, and 15 to 19 are copied from it.
            for (int y = 0; y < canvasHeight_; ++y) {
                unsigned char* row = canvas + static_cast<std::size_t>(y) * stride;
                const unsigned char* oldRow = old + static_cast<std::size_t>(y) * shown_->bytesPerRow;
                for (int x = 0; x < canvasWidth_; ++x) {
                    const bool inFrame = rect.contains(x, y);
                    const bool inPrevious = previousDisposed && previous.contains(x, y);
                    unsigned char* pixel = row + x * BYTES_PER_PIXEL;
                    const unsigned char* oldPixel = oldRow + x * BYTES_PER_PIXEL;
                    if (!inFrame) {
                        if (!inPrevious)
                            std::memcpy(pixel, oldPixel, BYTES_PER_PIXEL);
                    } else if (iterator.blend_method == WEBP_MUX_BLEND && !inPrevious) {
                        blendPixel(pixel, oldPixel);
                    }
                }
            }
        }
        // Set only after the loop above, which reads the previous rectangle through a reference
        // into this very object.
        lastDecoded_ = DecodedFrame{info.disposeMethod, rect};
        currentIndex_ = index;
        ++decodedFrames_;
        std::swap(work_, shown_);
    }

    // Background outside the rectangle: whole rows above and below it, and
    // the pixels left and right of it in its rows.
    void clearOutside(const CanvasRect& rect) {
        const std::size_t stride = work_->bytesPerRow;
        unsigned char* canvas = work_->data;
        const auto fill = [&](unsigned char* start, std::size_t bytes) {
            // One byte fills all four channels, which suits a background whose bytes are all
            // equal; with 0 it is transparent black.
            std::memset(start, static_cast<int>(backgroundColor_ & 0xFF), bytes);
        };
        fill(canvas, stride * static_cast<std::size_t>(rect.y));
        const int top = rect.y + rect.height;
        fill(canvas + stride * static_cast<std::size_t>(top), stride * static_cast<std::size_t>(canvasHeight_ - top));
        for (int y = rect.y; y < top; ++y) {
            unsigned char* row = canvas + stride * static_cast<std::size_t>(y);
            fill(row, static_cast<std::size_t>(rect.x) * BYTES_PER_PIXEL);
            const int right = rect.x + rect.width;
            fill(row + static_cast<std::size_t>(right) * BYTES_PER_PIXEL,
                 static_cast<std::size_t>(canvasWidth_ - right) * BYTES_PER_PIXEL);
        }
    }

    int playCount() const { return playCount_; }
    int currentIndex() const { return currentIndex_; }
    int decodedFrames() const { return decodedFrames_; }

private:
    WebpVideoStream& owner_;
    Clock clock_;
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer_;
    WebPDecoderConfig config_{};
    std::uint32_t backgroundColor_ = 0;
    bool fillByByte_ = true;
    int frameCount_ = 0;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
    bool loop_ = false;
    bool playing_ = false;
    // The moment from which the current frame's time is counted; next moves it forward frame by
    // frame.
    std::chrono::steady_clock::time_point clockOrigin_{};
    DecodedFrame lastDecoded_;
    int currentIndex_ = -1;
    int playCount_ = 0;
    bool verticalFlip_ = true;
    // Counts composed frames, including those passed over on the way to the due one, and runs on
    // across prepare calls.
    int decodedFrames_ = 0;
    // The demuxer reads from these bytes; declared after it, they are freed
    // first (the demuxer's deletion does not read them).
    std::vector<std::uint8_t> fileBytes_;
    std::shared_ptr<ImageObjC> shown_;
    std::shared_ptr<ImageObjC> work_;
    std::vector<FrameInfo> frameInfo_;
    // Entries of frameInfo_ beyond this index are still at their defaults and must be filled
    // before use.
    int lastKnownIndex_ = -1;
    // In milliseconds, and the sum of the known frames only, so it is the length of a round just
    // when the last frame is known.
    std::uint32_t totalDuration_ = 0;
};

WebpVideoStream::WebpVideoStream(const std::string& path, Clock clock)
    : VideoStream(path), impl_(std::make_unique<Impl>(*this, std::move(clock))) {}

WebpVideoStream::~WebpVideoStream() = default;

// A start time is only logged; playback begins at the first frame.
void WebpVideoStream::prepare(bool loop, float, float, float initialTimeSec) {
    if (initialTimeSec != 0.0f || std::isnan(initialTimeSec))
        BV_LOG_WARNING("WebpVideoStream: seeking not implemented. initialTimeSec=%f\n",
                       static_cast<double>(initialTimeSec));
    impl_->prepare(loop);
}

void WebpVideoStream::pause() { impl_->pause(); }
void WebpVideoStream::resume() { impl_->resume(); }
int WebpVideoStream::getPlayCount() const { return impl_->playCount(); }
int WebpVideoStream::currentIndex() const { return impl_->currentIndex(); }
int WebpVideoStream::decodedFrameCount() const { return impl_->decodedFrames(); }
std::shared_ptr<ImageObjC> WebpVideoStream::nextImage() { return impl_->next(); }
void WebpVideoStream::blendPixel(unsigned char* over, const unsigned char* under) { Impl::blendPixel(over, under); }

// The frame is composed before the texture is requested, so playback has moved on even when null
// is returned for want of a texture or a resolver.
std::shared_ptr<Graphics::INativeTexture> WebpVideoStream::next() {
    std::shared_ptr<ImageObjC> canvas = impl_->next();
    SharedTexture texture =
        TexturePool::Instance()->createTexture(Size<int>(canvas->width, canvas->height), TexturePool::Type::Default,
                                               ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
    if (!texture)
        return nullptr;
    texture->loadImage(canvas.get());
    Diorel::Resolver* resolver = Diorel::Infrastructure::SharedResources::current().getResolver();
    if (!resolver)
        return nullptr;
    return std::shared_ptr<Graphics::INativeTexture>(
        resolver->createPlatformTexture(texture, Graphics::INativeTexture::Format::RGBA8));
}

}  // namespace BV
