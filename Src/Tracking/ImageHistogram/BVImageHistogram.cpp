/*
 * Turns each readable camera image into brightness statistics by running the CPU histogram and
 * copying its intensity results into the tracking data. The histogram object is reused from frame
 * to frame, and its values are read only after compute succeeds.
 */
#include "Src/Tracking/ImageHistogram/BVImageHistogram.h"

#include "Src/Tracking/ImageHistogram/HistogramCPU.h"
#include "Src/Tracking/ImageHistogram/internal/HistogramInspection.h"
#include "Src/Tracking/TrackingData.h"

#include <algorithm>

namespace BV {

BVImageHistogram::BVImageHistogram(const TrackingParameters&)
    : histogram_(std::make_shared<HistogramCPU>(ImageHistogramConstants::BIN_COUNT, ImageHistogramConstants::GRID,
                                                ImageHistogramConstants::GRID)) {}

BVImageHistogram::~BVImageHistogram() = default;

void BVImageHistogram::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                             const TrackingParameters&) {
    using namespace ImageHistogramConstants;
    // A failed compute has already cleared the histogram, but returning here keeps the values
    // published earlier in the data.
    if (!histogram_->compute(image, std::move(texture)))
        return;
    const std::uint32_t size = histogram_->getSize();
    data->histogram.resize(size);
    data->cdf.resize(size);
    for (std::uint32_t bin = 0; bin < size; ++bin) {
        data->histogram[bin] = histogram_->count(Histogram::Channel::Intensity, bin);
        data->cdf[bin] = histogram_->cumulative(Histogram::Channel::Intensity, bin);
    }
    data->cdfMin = histogram_->cdfMin(Histogram::Channel::Intensity);
    data->average = histogram_->calculateAverage();
    data->rootMeanSquare = histogram_->calculateRootMeanSquare();
    // An average of 125 gives 0.490 / 0.7 + 0.05, about 0.75. Averages from 179 up reach the
    // ceiling and all give 1.05.
    data->brightness = std::min(static_cast<float>(data->average) / 255.0f, BRIGHTNESS_CEILING) / BRIGHTNESS_CEILING +
                       BRIGHTNESS_FLOOR;
}

const std::shared_ptr<HistogramCPU>& HistogramInspection::histogram(const BVImageHistogram& tracker) {
    return tracker.histogram_;
}

}  // namespace BV
