/*
 * Looks up the pixel nearest to each affinely mapped point, or copies the picture out whole,
 * without any filtering. The constructor checks and settles the channel index that the other
 * methods rely on: a negative one means all channels, which evaluate() writes interleaved, point
 * after point. The factory passes its channel property on and turns a refused index into a none
 * object.
 */
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"

#include <algorithm>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE \
    "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation"  // the name its reports are known by

namespace BV {

Property const NnInterpolationFactory::ChannelIndexProperty =
    Detail::makeProperty<NnInterpolationFactory, int>("ChannelIndex", PropertyFlags::ORDINARY, -1);

template <>
struct ObjectFields<NnInterpolation> {
    ImageCRef image;
    int channelIndex = 0;
};

namespace {

using NnFields = Detail::VirtualObjectFields<NnInterpolation>;

NnFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<NnFields>(object); }

}  // namespace

NnInterpolation::NnInterpolation() {
    Detail::ObjectDetails::emplaceFields<NnFields>(*this);
    Detail::ObjectDetails::setClass<NnInterpolation>(*this);
}

NnInterpolation::NnInterpolation(ImageCRef image, int channelIndex) : NnInterpolation() {
    if (!BV_CHECK(channelIndex < image.channels(), Diagnostics::Levels::REPORT))
        throw std::invalid_argument("NnInterpolation: channel index out of range");
    NnFields& f = fieldsOf(*this);
    f.image = image;
    // On a one-channel picture, all channels and channel 0 are the same thing; storing 0 sends
    // evaluate() down the single-value path.
    f.channelIndex = channelIndex < 0 && image.channels() == 1 ? 0 : channelIndex;
}

int NnInterpolation::height() const { return fieldsOf(*this).image.rows; }
int NnInterpolation::width() const { return fieldsOf(*this).image.cols; }
int NnInterpolation::channels() const {
    NnFields const& f = fieldsOf(*this);
    return f.channelIndex < 0 ? f.image.channels() : 1;
}
void const* NnInterpolation::getImageId() const { return fieldsOf(*this).image.data; }

namespace {
// The truncated position clamped to [0, size − 1]; NaN reads as 0. Clamped before the
// conversion, so points far outside the picture stay defined.
int clampedIndex(float position, int size) {
    // Written as a negation so that NaN, which fails the comparison, lands here together with
    // negatives and fractions below 1.
    if (!(position >= 1.0f))
        return 0;
    // Must come before the cast: with size 640, a position of 1e12 gives 639 instead of an
    // undefined conversion, while 12.9 passes on and becomes 12.
    if (position >= static_cast<float>(size - 1))
        return size - 1;
    return static_cast<int>(position);
}
}  // namespace

void NnInterpolation::evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& t,
                               std::span<short> values) const {
    NnFields const& f = fieldsOf(*this);
    int channelCount = f.image.channels();
    // Nothing is written for other channel counts or for an empty picture, where even index 0
    // would lie outside the data.
    if ((channelCount != 1 && channelCount != 3 && channelCount != 4) || f.image.rows < 1 || f.image.cols < 1)
        return;
    // Counts values, not points: ten points on a three-channel picture with a negative index fill
    // 30 elements, so values must hold points.size() times channels().
    std::size_t out = 0;
    for (Point<float> const& p : points) {
        // The added half turns truncation into rounding: 12.6 becomes 13.1 and picks column 13.
        int column = clampedIndex(((t.tx + 0.5f) + t.a * p.x) + t.c * p.y, f.image.cols);
        int row = clampedIndex(((t.ty + 0.5f) + t.b * p.x) + t.d * p.y, f.image.rows);
        unsigned char const* pixel = f.image.data + static_cast<std::ptrdiff_t>(row) * f.image.step +
                                     static_cast<std::ptrdiff_t>(column) * channelCount;
        if (f.channelIndex < 0)
            for (int c = 0; c < channelCount; ++c)
                values[out++] = pixel[c];
        else
            values[out++] = pixel[f.channelIndex];
    }
}

cv::Mat NnInterpolation::evaluateImage() const {
    NnFields const& f = fieldsOf(*this);
    cv::Mat image = static_cast<cv::Mat>(f.image);
    // clone() gives the caller pixels of its own, so writing to the result cannot change the
    // source picture; extractChannel() likewise fills a new matrix.
    if (f.channelIndex < 0 || f.image.channels() == 1)
        return image.clone();
    cv::Mat channel;
    cv::extractChannel(image, channel, f.channelIndex);
    return channel;
}

NnInterpolationFactory::NnInterpolationFactory() { Detail::ObjectDetails::setClass<NnInterpolationFactory>(*this); }

// A channel index that fails the check gives none (the constructor has reported why).
Object NnInterpolationFactory::create(ImageCRef image) const {
    try {
        return NnInterpolation(image, getChannelIndex());
    } catch (std::invalid_argument const&) {
        return Object(None{});
    }
}

int NnInterpolationFactory::getChannelIndex() const { return Detail::readValue<int>(*this, ChannelIndexProperty); }
void NnInterpolationFactory::setChannelIndex(int value) { Detail::writeValue(*this, ChannelIndexProperty, value); }

}  // namespace BV
