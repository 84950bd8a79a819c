#include "Src/BrevantTracking/Tracking/OpticalFlow/PhaseCorrelationSparseFlow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Tracking/OpticalFlow/RadixTwoFft.h"

namespace BV {

namespace {

using Detail::ComplexF;

namespace FlowConstants {
// The largest patch. A stored size alone makes the reader build the N × N spectrum tables
// and transform them, so a payload of a few bytes must not cost more than a lens load can
// bear: at 1024 each table is 8 MiB, at 8192 half a gigabyte and seconds of transforms.
inline constexpr int MAX_SIZE = 1 << 10;
static_assert(std::uint64_t{MAX_SIZE} * MAX_SIZE * sizeof(ComplexF) <= IO::ReadLimits::MAX_BYTE_LIST);
inline constexpr float PEAK_FLOOR = 0.65f;
inline constexpr float SHARPNESS = 20.0f;
inline constexpr float CUTOFF = -4.0f;
inline constexpr float BACKGROUND = 1.0f / 256.0f;
}  // namespace FlowConstants

}  // namespace

template <>
struct ObjectFields<PhaseCorrelationSparseFlow> {
    float invSize = 0;
    int size = 0;
    float centerX = 0;
    float centerY = 0;
    std::vector<float> window;
    std::vector<ComplexF> filter;
    std::vector<ComplexF> twiddles;
    float windowSigma = 0;
    float filterSigma = 0;
};

namespace {

using FlowFields = Detail::VirtualObjectFields<PhaseCorrelationSparseFlow>;

FlowFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<FlowFields>(object); }

void buildTables(FlowFields& f, int n, float windowSigma, float filterSigma) {
    f.size = n;
    f.windowSigma = windowSigma;
    f.filterSigma = filterSigma;
    f.invSize = 1.0f / static_cast<float>(n);
    f.centerX = f.centerY = static_cast<float>(n) / 2;
    float half = static_cast<float>(n) / 2;
    f.window.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float u = static_cast<float>(i) / half - 1;
        f.window[static_cast<std::size_t>(i)] = std::exp(-u * u / (2 * windowSigma * windowSigma));
    }
    f.twiddles = Detail::makeRadixTwoTwiddles(n);
    f.filter.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), ComplexF{});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float u = static_cast<float>(x) / half - 1;
            float v = static_cast<float>(y) / half - 1;
            f.filter[static_cast<std::size_t>(y * n + x)] =
                std::exp(-(u * u + v * v) / (2 * filterSigma * filterSigma));
        }
    Detail::forwardRadixTwo2D(f.filter, n, f.twiddles);
}

// Gradient field of an (N+1) × (N+1) sample grid; the window along x and, for the
// Cartesian patch, along y.
void gradientField(FlowFields const& f, std::span<short const> s, int channels, bool windowRows,
                   std::vector<ComplexF>& v) {
    int n = f.size;
    int cols = n + 1;
    auto at = [&](int y, int x) { return static_cast<float>(s[static_cast<std::size_t>((y * cols + x) * channels)]); };
    v.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int y = 0; y < n; ++y) {
        float wy = windowRows ? f.window[static_cast<std::size_t>(y)] : 1.0f;
        for (int x = 0; x < n; ++x) {
            float base = at(y, x);
            float w = wy * f.window[static_cast<std::size_t>(x)];
            v[static_cast<std::size_t>(y * n + x)] = ComplexF(at(y, x + 1) - base, at(y + 1, x) - base) * w;
        }
    }
}

void checkDescriptor(FlowFields const& f, PhaseCorrelationSparseFlow::Descriptor const& d, char const* which) {
    std::size_t cells = static_cast<std::size_t>(f.size) * static_cast<std::size_t>(f.size);
    if (f.size == 0 || d.data.size() != cells)
        throw std::invalid_argument(std::string("BV::PhaseCorrelationSparseFlow::flow: descriptor ") + which +
                                    " has no spectrum of this flow's size");
}

// Sizes from 2 to 1024 that are powers of two.
bool isValidSize(std::int64_t size) { return size >= 2 && size <= FlowConstants::MAX_SIZE && (size & (size - 1)) == 0; }

}  // namespace

PhaseCorrelationSparseFlow::PhaseCorrelationSparseFlow() {
    Detail::ObjectDetails::emplaceFields<FlowFields>(*this);
    Detail::ObjectDetails::setClass<PhaseCorrelationSparseFlow>(*this);
}

PhaseCorrelationSparseFlow::PhaseCorrelationSparseFlow(int size, float windowSigma, float filterSigma)
    : PhaseCorrelationSparseFlow() {
    if (!isValidSize(size))
        throw std::invalid_argument("BV::PhaseCorrelationSparseFlow: size " + std::to_string(size) +
                                    " is not a power of two from 2 to 1024");
    buildTables(fieldsOf(*this), size, windowSigma, filterSigma);
}

PhaseCorrelationSparseFlow::Descriptor PhaseCorrelationSparseFlow::at(SimilarityTransform2D<float> const& t,
                                                                      ImageDecorator const& imageHandle,
                                                                      CoordinateSystem system) const {
    FlowFields const& f = fieldsOf(*this);
    // The decorator's own class answers the virtual calls.
    Polymorphic<ImageDecorator> image(imageHandle);
    Descriptor d;
    d.transform = t;
    d.system = system;
    int n = f.size;
    int channels = image->channels();
    if (n == 0 || channels <= 0 || (system != CoordinateSystem::Cartesian && system != CoordinateSystem::LogPolar))
        return d;
    int cols = n + 1;
    std::size_t rowValues = static_cast<std::size_t>(cols) * static_cast<std::size_t>(channels);
    std::vector<short> samples(rowValues * static_cast<std::size_t>(cols));
    std::vector<ComplexF> v;
    auto fn = static_cast<float>(n);
    if (system == CoordinateSystem::Cartesian) {
        // Grid point (x, y) samples T((x − N/2)/N, (y − N/2)/N).
        AffineTransform2D<float> grid{t.tx - (f.centerX * t.a / fn - f.centerY * t.b / fn),
                                      t.ty - (f.centerX * t.b / fn + f.centerY * t.a / fn),
                                      t.a / fn,
                                      t.b / fn,
                                      -t.b / fn,
                                      t.a / fn};
        image->evaluate(cols, cols, grid, samples);
        gradientField(f, samples, channels, true, v);
    } else {
        // Row i: angle −π + π/u + 2πi/u; column j: radius 0.5·e^{(1 − 2j)/u}.
        LogPolarImageDecorator polar(*image, AffineTransform2D<float>{t.tx, t.ty, t.a, t.b, -t.b, t.a});
        float u = static_cast<float>(n + 1);
        auto pi = std::numbers::pi_v<float>;
        AffineTransform2D<float> grid{1 / u - std::numbers::ln2_v<float>, (1 / u - 1) * pi, -2 / u, 0, 0, 2 * pi / u};
        polar.evaluate(n, cols, grid, std::span<short>(samples.data(), rowValues * static_cast<std::size_t>(n)));
        // Close the angle axis.
        std::copy_n(samples.begin(), rowValues, samples.begin() + static_cast<std::ptrdiff_t>(rowValues) * n);
        gradientField(f, samples, channels, false, v);
    }
    Detail::forwardRadixTwo2D(v, n, f.twiddles);
    float energy = FLT_MIN;
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] *= f.filter[i];
        energy += std::norm(v[i]);
    }
    float scale = fn / std::sqrt(energy);
    for (ComplexF& c : v)
        c *= scale;
    d.data = std::move(v);
    return d;
}

PhaseCorrelationSparseFlow::FlowEstimate PhaseCorrelationSparseFlow::flow(Descriptor const& a,
                                                                          Descriptor const& b) const {
    return flow(Descriptor(a), b);
}

PhaseCorrelationSparseFlow::FlowEstimate PhaseCorrelationSparseFlow::flow(Descriptor&& a, Descriptor const& b) const {
    FlowFields const& f = fieldsOf(*this);
    checkDescriptor(f, a, "A");
    checkDescriptor(f, b, "B");
    int n = f.size;
    std::vector<ComplexF> p = std::move(a.data);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::conj(p[i]) * b.data[i];
    Detail::inverseRadixTwo2D(p, n, f.twiddles);

    float peak = FlowConstants::PEAK_FLOOR;
    for (ComplexF const& c : p)
        peak = std::max(peak, c.real());
    float s0 = 0, sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0, sc = 0;
    for (int y = 0; y < n; ++y) {
        auto yo = static_cast<float>(y < n / 2 ? y : y - n);
        for (int x = 0; x < n; ++x) {
            float c = p[static_cast<std::size_t>(y * n + x)].real();
            float t = FlowConstants::SHARPNESS * (c - peak);
            if (t < FlowConstants::CUTOFF)
                continue;
            auto xo = static_cast<float>(x < n / 2 ? x : x - n);
            float w = std::exp(t);
            s0 += w;
            sx += xo * w;
            sy += yo * w;
            sxy += xo * yo * w;
            sxx += (xo * xo + 0.25f) * w;
            syy += (yo * yo + 0.25f) * w;
            sc += std::max(0.0f, c - FlowConstants::PEAK_FLOOR) * w;
        }
    }
    auto cells = static_cast<float>(n) * static_cast<float>(n);
    float evidence =
        cells * FlowConstants::BACKGROUND * std::exp(FlowConstants::SHARPNESS * (FlowConstants::PEAK_FLOOR - peak)) +
        s0;
    FlowEstimate e;
    e.confidence = sc / ((1 - FlowConstants::PEAK_FLOOR) * evidence);
    e.dx = sx / evidence;
    e.dy = sy / evidence;
    e.covXY = sxy / evidence - e.dx * e.dy;
    e.varX = std::max(0.0f, sxx / evidence - e.dx * e.dx);
    e.varY = std::max(0.0f, syy / evidence - e.dy * e.dy);

    if (b.system == CoordinateSystem::Cartesian) {
        float pa = b.transform.a / static_cast<float>(n);
        float pb = b.transform.b / static_cast<float>(n);
        FlowEstimate o = e;
        e.covXY = (pa * pa - pb * pb) * o.covXY + (o.varX - o.varY) * pa * pb;
        e.varX = pb * pb * o.varY + pa * pa * o.varX - 2 * o.covXY * pa * pb;
        e.varY = pa * pa * o.varY + pb * pb * o.varX + 2 * o.covXY * pa * pb;
        e.dx = pa * o.dx - pb * o.dy;
        e.dy = pa * o.dy + pb * o.dx;
    } else if (b.system == CoordinateSystem::LogPolar) {
        auto u = static_cast<float>(n + 1);
        e.dx = (-2 / u) * e.dx;
        e.dy = (2 * std::numbers::pi_v<float> / u) * e.dy;
    }
    return e;
}

void PhaseCorrelationSparseFlow::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    FlowFields const& f = fieldsOf(*this);
    std::uint16_t version = 0;
    stream.writeBuffer(&version, 2, 1);
    auto n = static_cast<std::int64_t>(f.size);
    IO::writeVarint(stream, (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63));
    stream.writeBuffer(&f.windowSigma, 4, 1);
    stream.writeBuffer(&f.filterSigma, 4, 1);
}

bool PhaseCorrelationSparseFlow::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    std::uint16_t version = 0;
    std::uint64_t zigzag = 0;
    float windowSigma = 0, filterSigma = 0;
    if (stream.readBuffer(&version, 2, 1) != 1 || !IO::readVarint(stream, zigzag) ||
        stream.readBuffer(&windowSigma, 4, 1) != 1 || stream.readBuffer(&filterSigma, 4, 1) != 1)
        return false;
    auto n = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
    // A size of 0 is the default object; any other size must build its tables.
    if (n == 0) {
        FlowFields& f = fieldsOf(*this);
        f.invSize = f.centerX = f.centerY = 0;
        f.size = 0;
        f.window.clear();
        f.filter.clear();
        f.twiddles.clear();
        f.windowSigma = windowSigma;
        f.filterSigma = filterSigma;
        return true;
    }
    if (!isValidSize(n))
        return false;
    buildTables(fieldsOf(*this), static_cast<int>(n), windowSigma, filterSigma);
    return true;
}

}  // namespace BV
