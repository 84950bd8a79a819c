#include "Src/Tracking/ImageHistogram/BVImageHistogram.h"

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace BV {

namespace {

// Offsets of red, green and blue in a pixel, or of the one grey value.
struct Channels {
    int first;
    int second;
    int third;
};

std::optional<Channels> channelsOf(ColorSpace space) {
    switch (space) {
        case ColorSpace::RGBA:
        case ColorSpace::RGB:
        case ColorSpace::BGR:
        case ColorSpace::BGRA:
        case ColorSpace::RGBY: return Channels{0, 1, 2};
        case ColorSpace::ARGB: return Channels{1, 2, 3};
        case ColorSpace::Grayscale:
        case ColorSpace::YCbCr:  // the luma plane
            return Channels{0, 0, 0};
        default: return std::nullopt;
    }
}

}  // namespace

bool BVImageHistogram::measure(const ImageBase& image, TrackingData& data) {
    using namespace ImageHistogramConstants;
    const auto channels = channelsOf(image.colorSpace);
    if (!channels || !image.data || image.width <= 0 || image.height <= 0 || image.bytesPerPixel <= 0 ||
        std::max({channels->first, channels->second, channels->third}) >= image.bytesPerPixel)
        return false;

    std::vector<std::uint32_t> histogram(BIN_COUNT, 0);
    for (int row = 0; row < GRID; ++row) {
        const std::int64_t y = static_cast<std::int64_t>(row) * image.height / GRID;
        const unsigned char* line = image.data + y * static_cast<std::int64_t>(image.bytesPerRow);
        for (int column = 0; column < GRID; ++column) {
            const std::int64_t x = static_cast<std::int64_t>(column) * image.width / GRID;
            const unsigned char* pixel = line + x * image.bytesPerPixel;
            ++histogram[(pixel[channels->first] + pixel[channels->second] + pixel[channels->third]) / 3];
        }
    }

    constexpr double SAMPLES = static_cast<double>(GRID) * GRID;
    std::vector<std::uint32_t> cdf(BIN_COUNT, 0);
    std::uint32_t running = 0;
    std::uint32_t cdfMin = 0;
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (int bin = 0; bin < BIN_COUNT; ++bin) {
        running += histogram[bin];
        cdf[bin] = running;
        if (cdfMin == 0)
            cdfMin = running;
        sum += static_cast<double>(bin) * histogram[bin];
        sumOfSquares += static_cast<double>(bin) * bin * histogram[bin];
    }
    data.histogram = std::move(histogram);
    data.cdf = std::move(cdf);
    data.cdfMin = cdfMin;
    data.average = static_cast<std::uint32_t>(std::lround(sum / SAMPLES));
    data.rootMeanSquare = static_cast<std::uint32_t>(std::sqrt(sumOfSquares / SAMPLES));
    data.brightness =
        std::min(BRIGHTNESS_CEILING, static_cast<float>(data.average) / 255.0f) / BRIGHTNESS_CEILING + BRIGHTNESS_FLOOR;
    return true;
}

void BVImageHistogram::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                             const TrackingParameters&) {
    if (image && data)
        measure(*image, *data);
}

}  // namespace BV
