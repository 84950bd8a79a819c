/*
 * Renders test frames in software and delivers them at a steady pace from a thread of its own.
 * start() hands loop() copies of the format, rate, faults, drawing and frame clock, so changes to
 * those wait for the next start, while the still picture and the frame listener are looked up
 * again for each frame. stop() ends the thread through a flag under the mutex and a condition
 * variable. The pattern functions keep no state: drawing and reading take their geometry from one
 * helper, so a frame can be checked from its pixels alone.
 */
#include "platform/capture/SyntheticCamera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Platform::Capture {

namespace SyntheticPattern {

namespace {

struct Bands {
    int band;       // height of the top and bottom bands
    int blockLeft;  // counter blocks: first column, width, top row, height
    int blockWidth;
    int blockTop;
    int blockHeight;
};

// Shared by draw(), readCounter() and isUpright(), so a change here moves the writer and the
// readers together. At 640x480 the bands are 60 rows high, a block is 640 / 32 = 20 columns wide,
// the first block starts at (640 - 480) / 2 = 80, and the blocks cover rows 210 to 269.
Bands bandsOf(int width, int height) {
    Bands b{};
    b.band = height / 8;
    b.blockWidth = width / (COUNTER_BITS + 8);
    b.blockLeft = (width - b.blockWidth * COUNTER_BITS) / 2;
    b.blockHeight = height / 8;
    b.blockTop = (height - b.blockHeight) / 2;
    return b;
}

// Paints columns `from` up to but not including `to`. Nothing is clipped, so callers keep the
// range inside the row.
void fill(uint8_t* row, int from, int to, uint8_t b, uint8_t g, uint8_t r) {
    for (int x = from; x < to; ++x) {
        row[4 * x] = b;
        row[4 * x + 1] = g;
        row[4 * x + 2] = r;
        row[4 * x + 3] = 255;
    }
}

struct Rgb {
    int r, g, b;
};

// The layout's byte offsets pick the channels, which lets the same readers work on RGB, RGBA and
// BGRA. x and y must lie inside the picture.
Rgb at(const uint8_t* pixels, size_t bytesPerRow, PixelLayout layout, int x, int y) {
    const uint8_t* p = pixels + y * bytesPerRow + static_cast<size_t>(x) * layout.bytesPerPixel;
    return {p[layout.red], p[layout.green], p[layout.blue]};
}

}  // namespace

void drawPicture(uint8_t* bgra, int width, int height, size_t bytesPerRow, const SyntheticPicture& picture) {
    constexpr uint8_t GREY = 128;
    // Grey goes on first: it forms the bars around the picture, and it is all that shows when the
    // picture is refused below.
    for (int y = 0; y < height; ++y)
        fill(bgra + y * bytesPerRow, 0, width, GREY, GREY, GREY);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.bgra.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
        return;
    // The smaller ratio makes both sides fit. A 1280x720 picture in a 640x480 frame gets min(0.5,
    // 0.667) = 0.5, so it is shown at 640x360 with 60 grey rows above and below.
    const double scale =
        std::min(static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height);
    // The lower bound of 1 keeps very thin pictures visible: one row scaled by 0.064 would round
    // to no rows at all.
    const int shownWidth = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, width);
    const int shownHeight = std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, height);
    const int left = (width - shownWidth) / 2;
    const int top = (height - shownHeight) / 2;
    const uint8_t* source = picture.bgra.data();
    const size_t sourceRow = static_cast<size_t>(picture.width) * 4;
    for (int y = 0; y < shownHeight; ++y) {
        // Pixel centres map onto pixel centres.
        const double sy = std::clamp((y + 0.5) / scale - 0.5, 0.0, picture.height - 1.0);
        const int y0 = static_cast<int>(sy);
        // On the last source row y1 equals y0, so the blend stays inside the picture.
        const int y1 = std::min(y0 + 1, picture.height - 1);
        const double fy = sy - y0;
        uint8_t* row = bgra + (top + y) * bytesPerRow;
        for (int x = 0; x < shownWidth; ++x) {
            // At scale 0.5, column 0 maps to 0.5 / 0.5 - 0.5 = 0.5, halfway between source columns
            // 0 and 1. At scale 2 it maps to -0.25, which the clamp raises to 0.
            const double sx = std::clamp((x + 0.5) / scale - 0.5, 0.0, picture.width - 1.0);
            const int x0 = static_cast<int>(sx);
            const int x1 = std::min(x0 + 1, picture.width - 1);
            const double fx = sx - x0;
            uint8_t* out = row + 4 * (left + x);
            for (int c = 0; c < 3; ++c) {
                auto sample = [&](int px, int py) { return static_cast<double>(source[py * sourceRow + 4 * px + c]); };
                // Blends along x on the two source rows first, then along y between the two
                // results.
                const double top0 = sample(x0, y0) + (sample(x1, y0) - sample(x0, y0)) * fx;
                const double bottom = sample(x0, y1) + (sample(x1, y1) - sample(x0, y1)) * fx;
                out[c] = static_cast<uint8_t>(std::lround(top0 + (bottom - top0) * fy));
            }
            out[3] = 255;
        }
    }
}

void draw(uint8_t* bgra, int width, int height, size_t bytesPerRow, uint64_t counter) {
    Bands b = bandsOf(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bgra + y * bytesPerRow;
        if (y < b.band) {
            fill(row, 0, width / 4, 0, 255, 255);  // yellow at the top left
            fill(row, width / 4, width, 0, 0, 255);
        } else if (y >= height - b.band) {
            fill(row, 0, width, 255, 0, 0);
        } else {
            // A soft horizontal ramp, so scaling and lenses have something to show.
            for (int x = 0; x < width; ++x) {
                // Runs from 64 at the left to 159 at the right of a 640 wide frame, clear of the
                // pure black and white of the counter blocks.
                uint8_t v = static_cast<uint8_t>(64 + (x * 96) / std::max(width, 1));
                row[4 * x] = v;
                row[4 * x + 1] = v;
                row[4 * x + 2] = v;
                row[4 * x + 3] = 255;
            }
            if (y >= b.blockTop && y < b.blockTop + b.blockHeight) {
                for (int bit = 0; bit < COUNTER_BITS; ++bit) {
                    // The highest bit is leftmost, so counter 5 ends in white, black, white. Bits
                    // above COUNTER_BITS are not drawn: the stamp starts again from 0 after
                    // 16777215.
                    uint8_t v = (counter >> (COUNTER_BITS - 1 - bit)) & 1 ? 255 : 0;
                    int left = b.blockLeft + bit * b.blockWidth;
                    fill(row, left, left + b.blockWidth, v, v, v);
                }
            }
        }
    }
}

// Samples the centre of each block, where blur from scaling reaches last; at 640x480 the first
// sample is at column 90, row 240. The result is the counter's low 24 bits, to be compared with a
// counter cut to the same length.
uint32_t readCounter(const uint8_t* pixels, int width, int height, size_t bytesPerRow, PixelLayout layout) {
    Bands b = bandsOf(width, height);
    uint32_t value = 0;
    int y = b.blockTop + b.blockHeight / 2;
    for (int bit = 0; bit < COUNTER_BITS; ++bit) {
        int x = b.blockLeft + bit * b.blockWidth + b.blockWidth / 2;
        value = (value << 1) | (at(pixels, bytesPerRow, layout, x, y).g > 128 ? 1u : 0u);
    }
    return value;
}

// Samples one point in the yellow block, the red band and the blue band. A mirrored picture has
// red at the top left, so its green misses 255 by far more than the tolerance of 60, which is
// there to absorb colour shifts from conversion or compression.
bool isUpright(const uint8_t* pixels, int width, int height, size_t bytesPerRow, PixelLayout layout) {
    Bands b = bandsOf(width, height);
    auto near = [](Rgb c, int r, int g, int bl) {
        return std::abs(c.r - r) < 60 && std::abs(c.g - g) < 60 && std::abs(c.b - bl) < 60;
    };
    Rgb topLeft = at(pixels, bytesPerRow, layout, width / 8, b.band / 2);
    Rgb topRight = at(pixels, bytesPerRow, layout, width * 7 / 8, b.band / 2);
    Rgb bottom = at(pixels, bytesPerRow, layout, width / 2, height - 1 - b.band / 2);
    return near(topLeft, 255, 255, 0) && near(topRight, 255, 0, 0) && near(bottom, 0, 0, 255);
}

}  // namespace SyntheticPattern

std::vector<DeviceFormat> SyntheticCamera::defaultFormats() {
    return {{640, 480, {{15, 30}}}, {1280, 720, {{15, 30}}}, {1920, 1080, {{30, 30}}}};
}

SyntheticCamera::SyntheticCamera(std::string name, std::vector<DeviceFormat> formats, Faults faults)
    : name(std::move(name)), formatTable(std::move(formats)), faults(faults) {}

// The thread works on this object's members, so it is ended before they go.
SyntheticCamera::~SyntheticCamera() { stop(); }

// An index outside the table is ignored and the earlier choice stays. A running thread keeps the
// format it was started with.
void SyntheticCamera::setActiveFormat(size_t index) {
    std::lock_guard lock(mutex);
    if (index < formatTable.size())
        active = index;
}

std::optional<size_t> SyntheticCamera::activeFormat() const {
    std::lock_guard lock(mutex);
    return active;
}

void SyntheticCamera::setFrameListener(std::function<void(uint64_t, double)> listener) {
    std::lock_guard lock(mutex);
    frameListener = std::move(listener);
}

void SyntheticCamera::setDrawing(Drawing d) {
    std::lock_guard lock(mutex);
    drawing = std::move(d);
}

void SyntheticCamera::setFrameTimes(FrameTime t) {
    std::lock_guard lock(mutex);
    frameTimes = std::move(t);
}

void SyntheticCamera::setFaults(const Faults& f) {
    std::lock_guard lock(mutex);
    faults = f;
}

bool SyntheticCamera::start(FrameHandler onFrame, FailureHandler onFailure) {
    // Comes before the lock because stop() takes the same mutex, which is not recursive.
    stop();
    std::lock_guard lock(mutex);
    if (faults.failStart || formatTable.empty())
        return false;
    // With no format chosen, the first entry of the table is used.
    DeviceFormat format = formatTable[active.value_or(0)];
    double fps = 30;
    if (!format.videoSupportedFrameRateRanges.empty())
        fps = format.videoSupportedFrameRateRanges.front().maxFrameRate;
    double wished = requestedFps;
    if (wished > 0)
        fps = wished;
    stopping = false;
    thread = std::thread(&SyntheticCamera::loop, this, std::move(onFrame), std::move(onFailure), format, fps, faults,
                         drawing, frameTimes);
    return true;
}

// The size must match exactly, not just suffice. Null passes the check and clears the picture. A
// running camera shows the change on its next frame, and the shared pointer keeps the old picture
// alive while the thread is still drawing it.
bool SyntheticCamera::setPicture(std::shared_ptr<const SyntheticPicture> still) {
    if (still && (still->width <= 0 || still->height <= 0 ||
                  still->bgra.size() != static_cast<size_t>(still->width) * static_cast<size_t>(still->height) * 4))
        return false;
    std::lock_guard lock(mutex);
    picture = std::move(still);
    return true;
}

void SyntheticCamera::stop() {
    std::thread t;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        // Taking the thread out under the lock leaves an empty one behind, so a second stop()
        // finds nothing to join. The join happens after the lock is released because loop() needs
        // the mutex to see the flag.
        t = std::move(thread);
    }
    wake.notify_all();
    // A handler may call stop() on the delivery thread itself, which cannot join itself; it is
    // detached instead.
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
    else if (t.joinable())
        t.detach();
}

void SyntheticCamera::loop(FrameHandler onFrame, FailureHandler onFailure, DeviceFormat format, double fps, Faults f,
                           Drawing drawn, FrameTime times) {
    using Clock = std::chrono::steady_clock;
    const size_t bytesPerRow = static_cast<size_t>(format.width) * 4 + f.rowPadding;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto next = Clock::now();
    // Counts this run only, for the failure below, whereas `counter` goes on across restarts.
    uint64_t delivered = 0;
    while (true) {
        {
            // The wait doubles as the frame timer: it returns true only when stopping, and false
            // when the frame is due. The first frame is due at once.
            std::unique_lock lock(mutex);
            if (wake.wait_until(lock, next, [&] { return stopping; }))
                return;
        }
        // With a limit of 3, three frames go out and the failure comes when the fourth is due.
        if (f.failAfterFrames && delivered >= f.failAfterFrames) {
            onFailure("synthetic camera failure");
            return;
        }
        // Each frame gets bytes of its own: the session may still hold the last one.
        auto* pixels = new uint8_t[bytesPerRow * format.height];
        std::shared_ptr<const SyntheticPicture> still;
        {
            // Held just long enough to copy the pointer, so drawing does not block the setters.
            std::lock_guard lock(mutex);
            still = picture;
        }
        if (still)
            SyntheticPattern::drawPicture(pixels, format.width, format.height, bytesPerRow, *still);
        else if (drawn)
            drawn(pixels, format.width, format.height, bytesPerRow, counter);
        else
            SyntheticPattern::draw(pixels, format.width, format.height, bytesPerRow, counter);
        CVPixelBufferRef buffer = nullptr;
        // The buffer wraps the bytes without copying them and runs this when it is destroyed. If
        // creation fails, the bytes are still ours to delete.
        auto release = [](void*, const void* bytes) { delete[] static_cast<const uint8_t*>(bytes); };
        if (CVPixelBufferCreateWithBytes(nullptr, format.width, format.height, kCVPixelFormatType_32BGRA, pixels,
                                         bytesPerRow, release, nullptr, nullptr, &buffer) != kCVReturnSuccess) {
            delete[] pixels;
        } else {
            double seconds =
                times ? times(counter) : std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            {
                // The listener runs with the mutex held, so it must not call the setters,
                // activeFormat() or stop().
                std::lock_guard lock(mutex);
                if (frameListener)
                    frameListener(counter, seconds);
            }
            // Called without the mutex, unlike the listener. The handler must retain the buffer to
            // keep it, as our reference is dropped right after.
            onFrame(buffer, CMTimeMakeWithSeconds(seconds, 1000000000));
            CVPixelBufferRelease(buffer);
        }
        ++counter;
        ++delivered;
        // Stepping from the planned time rather than from now keeps drawing time from adding up as
        // drift.
        next += interval;
        // A late loop does not catch up with a burst.
        if (next < Clock::now())
            next = Clock::now();
    }
}

}  // namespace Platform::Capture
