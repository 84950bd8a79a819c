#include "platform/capture/FileCamera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "platform/capture/internal/FileFrameReader.h"

namespace Platform::Capture {

namespace {

constexpr uint8_t GREY = 128;

// Fixed-point weights of the bilinear filter.
constexpr int WEIGHT_BITS = 8;
constexpr int WEIGHT_ONE = 1 << WEIGHT_BITS;

struct Tap {
    int first = -1;  // -1: outside the picture
    int second = 0;
    int weight = 0;  // of `second`, out of WEIGHT_ONE
};

// The source taps of each output column or row: output pixel centres mapped
// back through the placement onto the picture's pixel centres.
std::vector<Tap> tapsOf(int outputs, double centre, double scale, int size) {
    std::vector<Tap> taps(static_cast<size_t>(outputs));
    for (int i = 0; i < outputs; ++i) {
        const double source = (i + 0.5 - centre) / scale + size / 2.0 - 0.5;
        if (source < -0.5 || source > size - 0.5)
            continue;
        const double clamped = std::clamp(source, 0.0, size - 1.0);
        const int first = static_cast<int>(clamped);
        Tap& tap = taps[static_cast<size_t>(i)];
        tap.first = first;
        tap.second = std::min(first + 1, size - 1);
        tap.weight = static_cast<int>(std::lround((clamped - first) * WEIGHT_ONE));
    }
    return taps;
}

}  // namespace

StillPicturePlacement stillPicturePlacement(uint64_t counter, double fps, int width, int height) {
    const double t = static_cast<double>(counter) / (fps > 0 ? fps : 30.0);
    constexpr double TURN = 2 * std::numbers::pi;
    StillPicturePlacement p;
    p.dx = 0.03 * width * std::sin(TURN * t / 13.0);
    p.dy = 0.02 * height * std::sin(TURN * t / 17.0 + 1.0);
    p.zoom = 1.0 + 0.02 * std::sin(TURN * t / 29.0);
    return p;
}

// An AVX2 build beside the baseline one, chosen at load: the blend of the rows
// has 32-bit products, which AVX2 multiplies in one instruction.
__attribute__((target_clones("avx2", "default"))) void drawPlacedPicture(uint8_t* bgra, int width, int height,
                                                                         size_t bytesPerRow,
                                                                         const SyntheticPicture& picture,
                                                                         const StillPicturePlacement& placement) {
    const bool valid =
        picture.width > 0 && picture.height > 0 &&
        picture.bgra.size() >= static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4;
    if (!valid || placement.zoom <= 0) {
        for (int y = 0; y < height; ++y)
            std::fill_n(bgra + y * bytesPerRow, static_cast<size_t>(width) * 4, GREY);
        return;
    }
    const double fit =
        std::min(static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height);
    const double scale = fit * placement.zoom;
    const auto columns = tapsOf(width, width / 2.0 + placement.dx, scale, picture.width);
    const auto rows = tapsOf(height, height / 2.0 + placement.dy, scale, picture.height);
    const size_t sourceRow = static_cast<size_t>(picture.width) * 4;
    const uint8_t* source = picture.bgra.data();
    const size_t values = static_cast<size_t>(width) * 4;
    // Each source row the frame uses is filtered across once (8.8 fixed point a
    // channel; the grey margins and the alpha as constants that blend to
    // themselves), then every output row blends its two filtered rows, a loop
    // the compiler vectorises. The picture is scaled up, so most source rows
    // serve two output rows or more.
    struct FilteredRow {
        int source = -1;
        std::vector<uint16_t> values;
    };
    FilteredRow first{-1, std::vector<uint16_t>(values)}, second{-1, std::vector<uint16_t>(values)};
    const auto filteredRow = [&](int sourceIndex, const FilteredRow* keep) -> const FilteredRow& {
        if (first.source == sourceIndex)
            return first;
        if (second.source == sourceIndex)
            return second;
        // Output rows go down the picture: the row further up is not needed again.
        FilteredRow& slot = keep == &first                  ? second
                            : keep == &second               ? first
                            : first.source <= second.source ? first
                                                            : second;
        const uint8_t* __restrict in = source + static_cast<size_t>(sourceIndex) * sourceRow;
        uint16_t* __restrict out = slot.values.data();
        for (int x = 0; x < width; ++x, out += 4) {
            const Tap& column = columns[static_cast<size_t>(x)];
            if (column.first < 0) {
                out[0] = out[1] = out[2] = GREY << WEIGHT_BITS;
            } else {
                const uint8_t* left = in + static_cast<size_t>(column.first) * 4;
                const uint8_t* right = in + static_cast<size_t>(column.second) * 4;
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint16_t>(left[c] * (WEIGHT_ONE - column.weight) + right[c] * column.weight);
            }
            out[3] = 255 << WEIGHT_BITS;
        }
        slot.source = sourceIndex;
        return slot;
    };
    for (int y = 0; y < height; ++y) {
        uint8_t* __restrict out = bgra + y * bytesPerRow;
        const Tap& row = rows[static_cast<size_t>(y)];
        if (row.first < 0) {
            std::fill_n(out, values, GREY);
            continue;
        }
        const FilteredRow& upper = filteredRow(row.first, nullptr);
        const FilteredRow& lower = filteredRow(row.second, &upper);
        const uint16_t* __restrict top = upper.values.data();
        const uint16_t* __restrict bottom = lower.values.data();
        const uint32_t topWeight = static_cast<uint32_t>(WEIGHT_ONE - row.weight);
        const uint32_t bottomWeight = static_cast<uint32_t>(row.weight);
        for (size_t i = 0; i < values; ++i)
            out[i] = static_cast<uint8_t>(
                (top[i] * topWeight + bottom[i] * bottomWeight + (1u << (2 * WEIGHT_BITS - 1))) >> (2 * WEIGHT_BITS));
    }
}

FileCamera::FileCamera(std::string filePath, std::string deviceName)
    : path(std::move(filePath)), name(std::move(deviceName)) {}

FileCamera::~FileCamera() { stop(); }

void FileCamera::setActiveFormat(size_t index) {
    std::lock_guard lock(mutex);
    if (index < SyntheticCamera::defaultFormats().size())
        active = index;
}

std::optional<size_t> FileCamera::activeFormat() const {
    std::lock_guard lock(mutex);
    return active;
}

bool FileCamera::open() {
    stop();
    {
        std::lock_guard lock(mutex);
        std::error_code failed;
        const auto size = std::filesystem::file_size(path, failed);
        if (cutShortTo >= 0 && !failed && static_cast<int64_t>(size) == cutShortTo) {
            error = cutShortReason;
            reader.reset();
            return false;
        }
        cutShortTo = -1;
        cutShortReason.clear();
    }
    std::string why;
    auto opened = FileFrameReader::open(path, why);
    std::lock_guard lock(mutex);
    error = why;
    reader = std::move(opened);
    return reader != nullptr;
}

void FileCamera::close() {
    stop();
    std::lock_guard lock(mutex);
    reader.reset();
}

std::string FileCamera::lastError() const {
    std::lock_guard lock(mutex);
    return error;
}

bool FileCamera::isStill() const {
    std::lock_guard lock(mutex);
    return reader && reader->isStill();
}

bool FileCamera::start(FrameHandler onFrame, FailureHandler onFailure) {
    stop();
    std::lock_guard lock(mutex);
    if (!reader)
        return false;
    const auto table = SyntheticCamera::defaultFormats();
    DeviceFormat format = table[std::min(active.value_or(0), table.size() - 1)];
    double fps = 30;
    if (!format.videoSupportedFrameRateRanges.empty())
        fps = format.videoSupportedFrameRateRanges.front().maxFrameRate;
    stopping = false;
    reader->setInterrupted(false);
    thread = std::thread(&FileCamera::loop, this, std::move(onFrame), std::move(onFailure), format, fps);
    return true;
}

void FileCamera::stop() {
    std::thread t;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        // A picture being read or decoded ends at once rather than after the catch-up.
        if (reader && thread.joinable())
            reader->setInterrupted(true);
        t = std::move(thread);
    }
    wake.notify_all();
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
    else if (t.joinable())
        t.detach();
}

void FileCamera::loop(FrameHandler onFrame, FailureHandler onFailure, DeviceFormat format, double fps) {
    using Clock = std::chrono::steady_clock;
    const size_t bytesPerRow = static_cast<size_t>(format.width) * 4;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    // The reader belongs to this thread while it runs: open() and close() stop it first.
    FileFrameReader* source = nullptr;
    {
        std::lock_guard lock(mutex);
        source = reader.get();
    }
    const bool still = source->isStill();
    std::shared_ptr<const SyntheticPicture> shown = source->firstPicture();
    const auto started = Clock::now();
    double nextPictureAt = 0;  // seconds since start at which the video moves on
    auto next = started;
    uint64_t counter = 0;
    while (true) {
        {
            std::unique_lock lock(mutex);
            if (wake.wait_until(lock, next, [&] { return stopping; }))
                return;
        }
        if (!still) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            // Catches up with the video's clock for one frame's time at most: a
            // video that decodes slower than it plays is shown at the pace it
            // decodes, rather than falling ever further behind.
            const auto catchUpEnds = Clock::now() + interval;
            bool decoded = false;
            while (nextPictureAt <= elapsed) {
                if (decoded && Clock::now() >= catchUpEnds) {
                    nextPictureAt = std::chrono::duration<double>(Clock::now() - started).count();
                    break;
                }
                double seconds = 0;
                std::string why;
                auto picture = source->next(seconds, why);
                {
                    std::lock_guard lock(mutex);
                    if (stopping)
                        return;
                    if (!picture)
                        error = why;
                    if (!picture && source->shrunkTo() >= 0) {
                        cutShortTo = source->shrunkTo();
                        cutShortReason = why;
                    }
                }
                if (!picture) {
                    onFailure(why);
                    return;
                }
                shown = std::move(picture);
                nextPictureAt += seconds;
                decoded = true;
            }
        }
        // Each frame gets bytes of its own: the session may still hold the last one.
        auto* pixels = new uint8_t[bytesPerRow * static_cast<size_t>(format.height)];
        const StillPicturePlacement placement =
            still ? stillPicturePlacement(counter, fps, format.width, format.height) : StillPicturePlacement{};
        drawPlacedPicture(pixels, format.width, format.height, bytesPerRow, *shown, placement);
        CVPixelBufferRef buffer = nullptr;
        auto release = [](void*, const void* bytes) { delete[] static_cast<const uint8_t*>(bytes); };
        if (CVPixelBufferCreateWithBytes(nullptr, format.width, format.height, kCVPixelFormatType_32BGRA, pixels,
                                         bytesPerRow, release, nullptr, nullptr, &buffer) != kCVReturnSuccess) {
            delete[] pixels;
        } else {
            const double seconds = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            onFrame(buffer, CMTimeMakeWithSeconds(seconds, 1000000000));
            CVPixelBufferRelease(buffer);
        }
        ++counter;
        next += interval;
        // A late loop does not catch up with a burst.
        if (next < Clock::now())
            next = Clock::now();
    }
}

std::shared_ptr<FileCamera> defaultFileCamera(bool& first) {
    const char* named = std::getenv(FILE_CAMERA_ENVIRONMENT);
    first = named && *named;
    std::string path = first ? std::string(named) : std::string(FILE_CAMERA_DEFAULT_PICTURE);
    std::error_code ignored;
    if (!first && !std::filesystem::is_regular_file(path, ignored))
        return nullptr;
    // A named file that is missing is still listed: opening it says why it fails.
    // The name says which picture it shows (the camera menu lists names).
    const std::string name = std::string(FILE_CAMERA_NAME) + ": " + std::filesystem::path(path).filename().string();
    return std::make_shared<FileCamera>(std::move(path), name);
}

}  // namespace Platform::Capture
