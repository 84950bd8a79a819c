#include "platform/capture/SyntheticCamera.h"

#include <chrono>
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

Bands bandsOf(int width, int height) {
    Bands b{};
    b.band = height / 8;
    b.blockWidth = width / (COUNTER_BITS + 8);
    b.blockLeft = (width - b.blockWidth * COUNTER_BITS) / 2;
    b.blockHeight = height / 8;
    b.blockTop = (height - b.blockHeight) / 2;
    return b;
}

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

Rgb at(const uint8_t* pixels, size_t bytesPerRow, PixelLayout layout, int x, int y) {
    const uint8_t* p = pixels + y * bytesPerRow + static_cast<size_t>(x) * layout.bytesPerPixel;
    return {p[layout.red], p[layout.green], p[layout.blue]};
}

}  // namespace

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
                uint8_t v = static_cast<uint8_t>(64 + (x * 96) / std::max(width, 1));
                row[4 * x] = v;
                row[4 * x + 1] = v;
                row[4 * x + 2] = v;
                row[4 * x + 3] = 255;
            }
            if (y >= b.blockTop && y < b.blockTop + b.blockHeight) {
                for (int bit = 0; bit < COUNTER_BITS; ++bit) {
                    uint8_t v = (counter >> (COUNTER_BITS - 1 - bit)) & 1 ? 255 : 0;
                    int left = b.blockLeft + bit * b.blockWidth;
                    fill(row, left, left + b.blockWidth, v, v, v);
                }
            }
        }
    }
}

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

SyntheticCamera::~SyntheticCamera() { stop(); }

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

void SyntheticCamera::setPicture(Picture p) {
    std::lock_guard lock(mutex);
    picture = std::move(p);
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
    stop();
    std::lock_guard lock(mutex);
    if (faults.failStart || formatTable.empty())
        return false;
    DeviceFormat format = formatTable[active.value_or(0)];
    double fps = 30;
    if (!format.videoSupportedFrameRateRanges.empty())
        fps = format.videoSupportedFrameRateRanges.front().maxFrameRate;
    double wished = requestedFps;
    if (wished > 0)
        fps = wished;
    stopping = false;
    thread = std::thread(&SyntheticCamera::loop, this, std::move(onFrame), std::move(onFailure), format, fps, faults,
                         picture, frameTimes);
    return true;
}

void SyntheticCamera::stop() {
    std::thread t;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        t = std::move(thread);
    }
    wake.notify_all();
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
    else if (t.joinable())
        t.detach();
}

void SyntheticCamera::loop(FrameHandler onFrame, FailureHandler onFailure, DeviceFormat format, double fps, Faults f,
                           Picture drawn, FrameTime times) {
    using Clock = std::chrono::steady_clock;
    const size_t bytesPerRow = static_cast<size_t>(format.width) * 4 + f.rowPadding;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto next = Clock::now();
    uint64_t delivered = 0;
    while (true) {
        {
            std::unique_lock lock(mutex);
            if (wake.wait_until(lock, next, [&] { return stopping; }))
                return;
        }
        if (f.failAfterFrames && delivered >= f.failAfterFrames) {
            onFailure("synthetic camera failure");
            return;
        }
        // Each frame gets bytes of its own: the session may still hold the last one.
        auto* pixels = new uint8_t[bytesPerRow * format.height];
        if (drawn)
            drawn(pixels, format.width, format.height, bytesPerRow, counter);
        else
            SyntheticPattern::draw(pixels, format.width, format.height, bytesPerRow, counter);
        CVPixelBufferRef buffer = nullptr;
        auto release = [](void*, const void* bytes) { delete[] static_cast<const uint8_t*>(bytes); };
        if (CVPixelBufferCreateWithBytes(nullptr, format.width, format.height, kCVPixelFormatType_32BGRA, pixels,
                                         bytesPerRow, release, nullptr, nullptr, &buffer) != kCVReturnSuccess) {
            delete[] pixels;
        } else {
            double seconds =
                times ? times(counter) : std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            {
                std::lock_guard lock(mutex);
                if (frameListener)
                    frameListener(counter, seconds);
            }
            onFrame(buffer, CMTimeMakeWithSeconds(seconds, 1000000000));
            CVPixelBufferRelease(buffer);
        }
        ++counter;
        ++delivered;
        next += interval;
        // A late loop does not catch up with a burst.
        if (next < Clock::now())
            next = Clock::now();
    }
}

}  // namespace Platform::Capture
