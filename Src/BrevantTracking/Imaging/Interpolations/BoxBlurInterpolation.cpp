/*
 * Samples an 8-bit picture at affinely mapped points by averaging a small pixel window of one
 * channel. evaluate() turns the settings into a Window and builds a Sampler for the call, which
 * maps each point to the window's top-left pixel and sums from there. Small kernels on a large
 * enough picture use fixedWindow(), which moves the window inside the picture; the rest use
 * anyWindow(), which falls back to one pixel when the window does not fit. The factory hands its
 * properties to the constructor, which checks them before storing, so the sampling code repeats no
 * kernel checks.
 */
#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"

#include <emmintrin.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <cstdint>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE \
    "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation"  // the name its reports are known by

namespace BV {

using Detail::makeProperty;

Property const BoxBlurInterpolationFactory::ChannelIndexProperty =
    makeProperty<BoxBlurInterpolationFactory, int>("ChannelIndex", PropertyFlags::ORDINARY, 0);
Property const BoxBlurInterpolationFactory::KernelWidthProperty =
    makeProperty<BoxBlurInterpolationFactory, int>("KernelWidth", PropertyFlags::ORDINARY, 1);
Property const BoxBlurInterpolationFactory::KernelHeightProperty =
    makeProperty<BoxBlurInterpolationFactory, int>("KernelHeight", PropertyFlags::ORDINARY, 1);

template <>
struct ObjectFields<BoxBlurInterpolation> {
    ImageCRef image;
    int channelIndex = 0;
    short kernelWidth = 1;
    short kernelHeight = 1;
};

namespace {

using BoxBlurFields = Detail::VirtualObjectFields<BoxBlurInterpolation>;

BoxBlurFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<BoxBlurFields>(object); }

// Window origin: trunc(((t + o) + a·x) + c·y), evaluated in this order in single precision.
// Positions outside the int range (and NaN) give INT_MIN, as the vector conversion does,
// instead of an undefined conversion; the clamps that follow then see the edge.
inline int origin(float t, float o, float a, float c, float x, float y) {
    float position = ((t + o) + a * x) + c * y;
    if (position > -2147483648.0f && position < 2147483648.0f)
        return static_cast<int>(position);
    return std::numeric_limits<int>::min();
}

struct Window {
    int kW;
    int kH;
    bool specialised;
};

// Widths 1, 2 and 3 all become 3 when the height is 1 or 3, so a 1 × 1 kernel averages three
// neighbouring pixels of a row. A kernel 2 wide and 5 high keeps its size and is not specialised.
Window windowOf(BoxBlurFields const& f) {
    if (f.kernelWidth <= 3 && (f.kernelHeight == 3 || f.kernelHeight == 1))
        return {3, f.kernelHeight, true};
    return {f.kernelWidth, f.kernelHeight, false};
}

// Keeps references to the fields and the transform, so it must not outlive either; evaluate() uses
// it only as a local.
class Sampler {
public:
    Sampler(BoxBlurFields const& f, AffineTransform2D<float> const& t, Window w) : f_(f), t_(t), w_(w) {
        // Shift from the mapped point to the window's first column, with half a pixel for
        // rounding. For width 3 it is -0.5: a mapped x of 10.0 gives 9.5, truncated to 9, so
        // columns 9 to 11 are centred on 10. For width 4 it is -1, and the same x covers 9 to 12.
        ox_ = 1.0f - static_cast<float>(w.kW) / 2.0f;
        oy_ = 1.0f - static_cast<float>(w.kH) / 2.0f;
        maxU_ = f.image.cols - 3 * f.image.channels();
        maxV_ = f.image.rows - w.kH - 1;
        // A negative limit means the picture is too small for this path; std::clamp needs a lower
        // bound that is not above the upper one, so such pictures take anyWindow() instead.
        specialised_ = w.specialised && maxU_ >= 0 && maxV_ >= 0;
    }
    bool specialised() const { return specialised_; }
    // The row step counts bytes and the column step counts whole interleaved pixels. Coordinates
    // are not checked here, so callers clamp or test them first.
    unsigned char pixel(int r, int c) const {
        return f_.image.data[static_cast<std::ptrdiff_t>(r) * f_.image.step +
                             static_cast<std::ptrdiff_t>(c) * f_.image.channels() + f_.channelIndex];
    }
    int u(Point<float> p) const { return origin(t_.tx, ox_, t_.a, t_.c, p.x, p.y); }
    int v(Point<float> p) const { return origin(t_.ty, oy_, t_.b, t_.d, p.x, p.y); }
    // Mean, cut to an integer, of a 3-wide window pushed back inside the picture: an origin of -5
    // reads from column 0. Call it only when specialised() is true, since the limits may be
    // negative otherwise.
    short fixedWindow(int u, int v) const {
        u = std::clamp(u, 0, maxU_);
        v = std::clamp(v, 0, maxV_);
        int sum = 0;
        for (int i = 0; i < w_.kH; ++i)
            sum += pixel(v + i, u) + pixel(v + i, u + 1) + pixel(v + i, u + 2);
        return static_cast<short>(sum / (w_.kH == 3 ? 9 : 3));
    }
    short anyWindow(int u, int v) const {
        int cols = f_.image.cols;
        int rows = f_.image.rows;
        // A window that crosses the border is not averaged: the pixel at its clamped origin is
        // returned alone. The test also covers pictures smaller than the window, where cols - kW
        // is negative and no u passes.
        if (u < 0 || u > cols - w_.kW || v < 0 || v > rows - w_.kH)
            return pixel(std::clamp(v, 0, rows - 1), std::clamp(u, 0, cols - 1));
        // Rows are summed eight bytes at a time in 16-bit lanes where the bytes are adjacent (one
        // channel); 16-bit sums wrap alike in any order, so every path gives the same value.
        std::int16_t sum = 0;
        // Width 20 gives 16, so each row takes two 8-byte loads and four single pixels. The loads
        // stay within the row because u + kW is at most cols.
        int vectorEnd = f_.image.channels() == 1 ? w_.kW / 8 * 8 : 0;
        __m128i lanes = _mm_setzero_si128();
        __m128i const zero = _mm_setzero_si128();
        for (int i = 0; i < w_.kH; ++i) {
            unsigned char const* row = &f_.image.data[static_cast<std::ptrdiff_t>(v + i) * f_.image.step + u];
            for (int j = 0; j < vectorEnd; j += 8) {
                __m128i bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(row + j));
                lanes = _mm_add_epi16(lanes, _mm_unpacklo_epi8(bytes, zero));
            }
            for (int j = vectorEnd; j < w_.kW; ++j)
                sum = static_cast<std::int16_t>(sum + pixel(v + i, u + j));
        }
        alignas(16) std::int16_t parts[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(parts), lanes);
        for (std::int16_t part : parts)
            sum = static_cast<std::int16_t>(sum + part);
        // At most 128 pixels of 255 sum to 32640, which fits a signed 16-bit value; raising the
        // constructor's size limit would let the sum wrap.
        return static_cast<short>(sum / static_cast<std::int16_t>(w_.kW * w_.kH));
    }
    short sample(Point<float> p) const { return specialised_ ? fixedWindow(u(p), v(p)) : anyWindow(u(p), v(p)); }
    // Four window origins at once; the same operations in the same order as u() and v().
    void origins4(Point<float> const* p, int* us, int* vs) const {
        __m128 x = _mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x);
        __m128 y = _mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y);
        // The offset joins the translation first, as in origin(); another grouping could round
        // differently, and a point's pixel would then depend on whether it fell in a group of
        // four.
        __m128 uu = _mm_add_ps(_mm_add_ps(_mm_set1_ps(t_.tx + ox_), _mm_mul_ps(_mm_set1_ps(t_.a), x)),
                               _mm_mul_ps(_mm_set1_ps(t_.c), y));
        __m128 vv = _mm_add_ps(_mm_add_ps(_mm_set1_ps(t_.ty + oy_), _mm_mul_ps(_mm_set1_ps(t_.b), x)),
                               _mm_mul_ps(_mm_set1_ps(t_.d), y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(us), _mm_cvttps_epi32(uu));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(vs), _mm_cvttps_epi32(vv));
    }

private:
    BoxBlurFields const& f_;
    AffineTransform2D<float> const& t_;
    Window w_;
    float ox_ = 0;
    float oy_ = 0;
    int maxU_ = 0;
    int maxV_ = 0;
    bool specialised_ = false;
};

// A two-channel picture, for example, is reported and refused; evaluate() then leaves values as it
// was.
bool supported(BoxBlurFields const& f) {
    int c = f.image.channels();
    if ((c == 1 || c == 3 || c == 4) && f.channelIndex >= 0)
        return true;
    Diagnostics::Detail::Assert{"false", BV_REPORTED_SOURCE, __LINE__, Diagnostics::Levels::REPORT}("Not implemented");
    return false;
}

}  // namespace

BoxBlurInterpolation::BoxBlurInterpolation() {
    Detail::ObjectDetails::emplaceFields<BoxBlurFields>(*this);
    Detail::ObjectDetails::setClass<BoxBlurInterpolation>(*this);
}

BoxBlurInterpolation::BoxBlurInterpolation(ImageCRef image, int channelIndex, short kernelWidth, short kernelHeight)
    : BoxBlurInterpolation() {
    constexpr int REPORT = Diagnostics::Levels::REPORT;
    // The checks stop at the first failure, so one cause is reported. The product is computed in
    // int and cannot overflow; two negative sizes can pass it, -2 × -3 being 6, and are caught by
    // the sign checks after it.
    if (!BV_CHECK(0 <= channelIndex && channelIndex < image.channels(), REPORT) ||
        !BV_CHECK_MSG(kernelWidth * kernelHeight <= 128, REPORT, "Not implemented for kernelSize > 128.") ||
        !BV_CHECK_MSG(kernelWidth > 0, REPORT, "Invalid kernelWidth.") ||
        !BV_CHECK_MSG(kernelHeight > 0, REPORT, "Invalid kernelHeight."))
        throw std::invalid_argument("BoxBlurInterpolation: invalid channel or kernel size");
    BoxBlurFields& f = fieldsOf(*this);
    f.image = image;
    f.channelIndex = channelIndex;
    f.kernelWidth = kernelWidth;
    f.kernelHeight = kernelHeight;
}

int BoxBlurInterpolation::height() const { return fieldsOf(*this).image.rows; }
int BoxBlurInterpolation::width() const { return fieldsOf(*this).image.cols; }
int BoxBlurInterpolation::channels() const {
    BoxBlurFields const& f = fieldsOf(*this);
    return f.channelIndex < 0 ? f.image.channels() : 1;
}
void const* BoxBlurInterpolation::getImageId() const { return fieldsOf(*this).image.data; }

// values needs at least one element per point.
void BoxBlurInterpolation::evaluate(std::span<Point<float>> points, AffineTransform2D<float> const& transform,
                                    std::span<short> values) const {
    BoxBlurFields const& f = fieldsOf(*this);
    if (!supported(f))
        return;
    Sampler sampler(f, transform, windowOf(f));
    if (!sampler.specialised()) {
        // Clamping to rows - 1 and cols - 1 needs at least one pixel, so an empty picture leaves
        // values untouched.
        if (f.image.rows < 1 || f.image.cols < 1)
            return;
        for (std::size_t i = 0; i < points.size(); ++i)
            values[i] = sampler.sample(points[i]);
        return;
    }
    // Seven points make one group of four and three single calls; sample() ends in the same
    // fixedWindow(), so both loops agree.
    std::size_t i = 0;
    for (; i + 4 <= points.size(); i += 4) {
        alignas(16) int us[4];
        alignas(16) int vs[4];
        sampler.origins4(points.data() + i, us, vs);
        for (int k = 0; k < 4; ++k)
            values[i + static_cast<std::size_t>(k)] = sampler.fixedWindow(us[k], vs[k]);
    }
    for (; i < points.size(); ++i)
        values[i] = sampler.sample(points[i]);
}

BoxBlurInterpolationFactory::BoxBlurInterpolationFactory() {
    Detail::ObjectDetails::setClass<BoxBlurInterpolationFactory>(*this);
}

// Settings that fail a check give none (the constructor has reported why).
Object BoxBlurInterpolationFactory::create(ImageCRef image) const {
    try {
        return BoxBlurInterpolation(image, getChannelIndex(), static_cast<short>(getKernelWidth()),
                                    static_cast<short>(getKernelHeight()));
    } catch (std::invalid_argument const&) {
        return Object(None{});
    }
}

int BoxBlurInterpolationFactory::getChannelIndex() const { return Detail::readValue<int>(*this, ChannelIndexProperty); }
void BoxBlurInterpolationFactory::setChannelIndex(int value) { Detail::writeValue(*this, ChannelIndexProperty, value); }
int BoxBlurInterpolationFactory::getKernelWidth() const { return Detail::readValue<int>(*this, KernelWidthProperty); }
void BoxBlurInterpolationFactory::setKernelWidth(int value) { Detail::writeValue(*this, KernelWidthProperty, value); }
int BoxBlurInterpolationFactory::getKernelHeight() const { return Detail::readValue<int>(*this, KernelHeightProperty); }
void BoxBlurInterpolationFactory::setKernelHeight(int value) { Detail::writeValue(*this, KernelHeightProperty, value); }

}  // namespace BV
