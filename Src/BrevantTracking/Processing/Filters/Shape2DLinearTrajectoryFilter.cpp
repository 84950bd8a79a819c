/*
 * Follows each landmark as a straight line in time, held as weighted sums that one add per frame
 * updates, so no list of past positions is kept. estimate carries the sums along with the image
 * motion, averages the candidates, turns their deviation into a forgetting factor and adds the
 * average. The lines' current values are fitted to a copy of the middle candidate. Sums live in
 * the stored shape's frame and are moved to the new one before a result is returned. Settings come
 * from a constructor, the builder or a stream; the last two paths end in settingsFit.
 */
#include "Src/BrevantTracking/Processing/Filters/Shape2DLinearTrajectoryFilter.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeMotionInfo.h"
#include "Src/BrevantTracking/Processing/Filters/FilterSupport.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"

namespace BV {

namespace {

constexpr std::uint16_t VERSION = 1;
constexpr float LINE_REGULARISER = 0.000001f;

}  // namespace

template <>
struct ObjectFields<Shape2DLinearTrajectoryFilter> {
    LinearTrajectorySettings settings;
};

namespace {

using TrajectoryFields = Detail::VirtualObjectFields<Shape2DLinearTrajectoryFilter>;
TrajectoryFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<TrajectoryFields>(object); }

// A 2D point as a complex number: multiplying by a similarity's (a, b) turns and scales it in one
// step.
struct Complex {
    float re = 0;
    float im = 0;
};
Complex operator*(Complex p, Complex q) { return {p.re * q.re - p.im * q.im, p.re * q.im + p.im * q.re}; }
Complex operator*(float k, Complex p) { return {k * p.re, k * p.im}; }
Complex operator/(Complex p, float k) { return {p.re / k, p.im / k}; }
Complex operator+(Complex p, Complex q) { return {p.re + q.re, p.im + q.im}; }
Complex operator-(Complex p, Complex q) { return {p.re - q.re, p.im - q.im}; }
// p must not be zero; estimate passes the (a, b) of shape transforms, which therefore need a
// nonzero scale.
Complex inverse(Complex p) {
    float n = p.re * p.re + p.im * p.im;
    return {p.re / n, -p.im / n};
}

// Weighted least-squares sums of a track seen k frames ago with weight ω_k.
struct TrajectorySums {
    // w0, w1 and w2 sum ω, kω and k²ω; u and v sum ωp and kωp. The fitted line is alpha + beta·k,
    // so alpha is its value at the newest sample and beta its change per frame back in time.
    float w0 = 0, w1 = 0, w2 = 0;
    Complex u, v;

    // The regulariser keeps the fit solvable when a single sample has been added: w0 is 1, w1 and
    // w2 are 0, the determinant is about 0.000001, alpha gives back the sample and beta is 0.
    // FLT_MIN does the same for empty sums, which answer zero.
    float det() const { return w0 * (w2 + LINE_REGULARISER) - w1 * w1 + FLT_MIN; }
    Complex alpha() const { return ((w2 + LINE_REGULARISER) * u - w1 * v) / det(); }
    Complex beta() const { return (w0 * v - w1 * u) / det(); }
    // The line's position one frame ago.
    Complex previous() const { return alpha() + beta(); }
    void add(float lambda, Complex p) {
        // Every stored sample grows one frame older, so k becomes k + 1 and k² becomes k² + 2k +
        // 1; the new one enters at k = 0 and touches only w0 and u. From w0 2, w1 1, w2 1 and
        // lambda 0.5 follow w0 2, w1 1.5, w2 2.5. These three are computed first because they need
        // the old w0 and u.
        float newW2 = lambda * (w0 + 2 * w1 + w2);
        float newW1 = lambda * (w0 + w1);
        Complex newV = lambda * (u + v);
        w0 = lambda * w0 + 1;
        u = lambda * u + p;
        w1 = newW1;
        w2 = newW2;
        v = newV;
    }
    // Gives the sums that would have resulted had every past position p been factor·p + shift; the
    // weights do not depend on positions and stay.
    void move(Complex factor, Complex shift) {
        u = factor * u + w0 * shift;
        v = factor * v + w1 * shift;
    }
};

struct SessionState {
    Shape2D shape{None{}};
    TrajectorySums movement;
    std::vector<TrajectorySums> landmarks;
};

float forgetting(LinearTrajectorySettings const& s, float surprise) {
    auto sigma = static_cast<float>(s.sigma);
    // No surprise gives 1, which the upper bound cuts to 0.95 with the default minGain. With sigma
    // 0.1, a surprise of 100 gives about 0.37, and one of 400 gives 0.018, raised to the floor of
    // 0.05.
    float g = std::exp(-(sigma * sigma) * surprise);
    auto floor = static_cast<float>(1 - s.maxGain);
    if (g < floor)
        return floor;
    return std::min(g, static_cast<float>(1 - s.minGain));
}

// eᵀ·R⁻¹·e through the eigen decomposition of R = [[a, c], [c, b]].
float mahalanobis(float a, float b, float c, Complex e) {
    float delta = (a - b) / 2;
    // h is half the cosine of twice the rotation angle, so it stays within 0 and 0.5 and both
    // roots below are real. With equal variances and no covariance the FLT_MIN terms make it 0.5,
    // meaning no rotation, where the plain quotient would be 0 / 0.
    float h = 0.5f * std::sqrt((delta * delta + FLT_MIN) / (c * c + delta * delta + FLT_MIN));
    float cosT = std::sqrt(0.5f + h);
    float sinT = std::sqrt(0.5f - h);
    // The roots lose the angle's sign, which has to be restored for the axes to be eigenvectors.
    // For a = b = 2 and c = 1 the sign stays, l1 is 1 and l2 is 3; e = (1, 1) lies along the
    // second axis and gives 2 / 3.
    if (delta * c > 0)
        sinT = -sinT;
    float l1 = a * (0.5f + h) + b * (0.5f - h) - 2 * cosT * sinT * c;
    float l2 = a * (0.5f - h) + b * (0.5f + h) + 2 * cosT * sinT * c;
    float e1 = e.re * cosT - e.im * sinT;
    float e2 = e.re * sinT + e.im * cosT;
    return e1 * e1 / l1 + e2 * e2 / l2;
}

Complex toComplex(Point<float> p) { return {p.x, p.y}; }

}  // namespace

Shape2DLinearTrajectoryFilter::Shape2DLinearTrajectoryFilter() {
    Detail::ObjectDetails::emplaceFields<TrajectoryFields>(*this);
    Detail::ObjectDetails::setClass<Shape2DLinearTrajectoryFilter>(*this);
}

Shape2DLinearTrajectoryFilter::Shape2DLinearTrajectoryFilter(LinearTrajectorySettings const& settings)
    : Shape2DLinearTrajectoryFilter() {
    fieldsOf(*this).settings = settings;
}

LinearTrajectorySettings const& Shape2DLinearTrajectoryFilter::getSettings() const { return fieldsOf(*this).settings; }

bool Shape2DLinearTrajectoryFilter::settingsFit(LinearTrajectorySettings const& s) {
    // estimate indexes the coefficients by blob number, so a non-empty list must be as long as the
    // blobs.
    return BV_CHECK_MSG(s.movementEstimateCoefficients.empty() ||
                            s.movementEstimateCoefficients.size() == s.priorNoiseDistribution.size(),
                        Diagnostics::Levels::REPORT, "%zu movement coefficients for %zu landmarks",
                        s.movementEstimateCoefficients.size(), s.priorNoiseDistribution.size());
}

Shape2D Shape2DLinearTrajectoryFilter::estimate(List<Shape2D> list, ShapeRegressionContext& context) const {
    LinearTrajectorySettings const& settings = getSettings();
    std::shared_ptr<SessionState> transient;
    SessionState& state = Detail::filterState(*this, context, transient);
    std::vector<Shape2D> shapes = Detail::usableCandidates(list);
    if (shapes.empty()) {
        state.landmarks.clear();
        state.shape = Shape2D(None{});
        return Shape2D(None{});
    }
    std::size_t count = shapes.size();
    auto landmarkCount = static_cast<std::size_t>(shapes[0].getLandmarkCount());
    std::size_t n = std::min(settings.priorNoiseDistribution.size(), landmarkCount);
    // A landmark that joins an existing track starts with empty sums; its first add then gives a
    // flat line through that position.
    state.landmarks.resize(n);

    Complex motionFactor{1, 0}, motionShift{0, 0};
    if (context.session) {
        ShapeMotionInfo const& motion = ShapeMotionInfo::getOrCreate(*context.session);
        motionFactor = {motion.motion.a, motion.motion.b};
        motionShift = {motion.motion.tx, motion.motion.ty};
    }
    bool initialising = state.shape.isNone();
    if (initialising)
        state.shape = shapes.back();
    SimilarityTransform2D<float> t = state.shape.getTransform2D();
    Complex s{t.a, t.b}, origin{t.tx, t.ty};
    Complex sInverse = inverse(s);
    // The image motion as seen in the stored frame: a normalised q stands for s·q + origin, so
    // after the motion it becomes motionFactor·q + d. Without a session the motion is the identity
    // and d is zero.
    Complex d = sInverse * (motionFactor * origin + motionShift - origin);
    state.movement.move(motionFactor, d);
    for (TrajectorySums& sums : state.landmarks)
        sums.move(motionFactor, d);

    std::vector<Detail::LandmarkMoments> moments(n);
    std::vector<Point<float>> points(landmarkCount);
    for (Shape2D const& shape : shapes) {
        shape.computeLandmarks2D(points);
        for (std::size_t i = 0; i < n; ++i) {
            Complex q = sInverse * (toComplex(points[i]) - origin);
            moments[i].xy += q.re * q.im;
            moments[i].xx += q.re * q.re;
            moments[i].yy += q.im * q.im;
            moments[i].x += q.re;
            moments[i].y += q.im;
        }
    }
    auto bigN = static_cast<double>(count);
    double weight = settings.priorDistributionWeight;
    // A lone candidate has no spread, so its noise comes from the blob alone: with the default
    // weight 5 the blob is scaled by 5/6 · 2, about 1.67.
    auto sampleScale = static_cast<float>(count >= 2 ? bigN / (bigN + 1) * bigN / (weight + bigN) : 0.0);
    auto priorScale = static_cast<float>(weight / (weight + bigN) * (1 + bigN) / bigN);
    auto fn = static_cast<float>(count);
    std::vector<Complex> z(n);
    std::vector<std::array<float, 3>> noise(n);  // var x, var y, cov
    Complex movement{0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        Detail::LandmarkMoments const& m = moments[i];
        float meanX = m.x / fn, meanY = m.y / fn;
        float varX = std::max(0.0f, m.xx / fn - meanX * meanX);
        float varY = std::max(0.0f, m.yy / fn - meanY * meanY);
        float cov = m.xy / fn - meanX * meanY;
        GaussianBlob2D<float> const& blob = settings.priorNoiseDistribution[i];
        noise[i] = {sampleScale * varX + priorScale * blob.varianceX, sampleScale * varY + priorScale * blob.varianceY,
                    sampleScale * cov + priorScale * blob.covariance};
        z[i] = {meanX, meanY};
        // Each coefficient is a complex weight, so it can turn a landmark's position as well as
        // scale it.
        if (!settings.movementEstimateCoefficients.empty())
            movement = movement + toComplex(settings.movementEstimateCoefficients[i]) * z[i];
    }

    if (initialising) {
        // Starts as if the position had been seen twice, at ages 0 and 1 with weight 1 each: the
        // determinant is about 1, alpha is the position and beta is 0. This also overwrites the
        // movement sums of an earlier track, which a reset leaves in place.
        state.movement = {2, 1, 1, 2.0f * movement, movement};
        for (std::size_t i = 0; i < n; ++i)
            state.landmarks[i] = {2, 1, 1, 2.0f * z[i], z[i]};
    } else {
        Complex e = movement - state.movement.previous();
        // The variance shrinks as candidates are added: twice the setting for one, 1.25 times for
        // four.
        auto variance = static_cast<float>(settings.movementNoiseVariance * (1 + bigN) / bigN);
        float global = (e.re * e.re + e.im * e.im) / variance;
        state.movement.add(forgetting(settings, global), movement);
        auto share = static_cast<float>(settings.movementGain);
        for (std::size_t i = 0; i < n; ++i) {
            Complex innovation = z[i] - state.landmarks[i].previous();
            float own = mahalanobis(noise[i][0], noise[i][1], noise[i][2], innovation);
            // With the default movementGain of 0.75, an own surprise of 8 and a global one of 4
            // mix to 2 + 3 = 5. A jump of the whole shape thus shortens the memory of landmarks
            // that fit their own line.
            float surprise = (1 - share) * own + share * global;
            state.landmarks[i].add(forgetting(settings, surprise), z[i]);
        }
    }

    Shape2D const& middle = shapes[count / 2];
    // Refills points, which still hold the last candidate's positions; the loop below replaces
    // only the first n.
    middle.computeLandmarks2D(points);
    for (std::size_t i = 0; i < n; ++i) {
        Complex p = s * state.landmarks[i].alpha() + origin;
        points[i] = {p.re, p.im};
    }
    Shape2D result = Detail::distinctCopy(middle);
    ShapeUtils::fitAndSetProjections(result, points);
    state.shape = result;
    SimilarityTransform2D<float> fresh = result.getTransform2D();
    Complex sFresh{fresh.a, fresh.b};
    // Old and new frame must describe the same image positions: s·q + origin equals
    // sFresh·(ratio·q + shift) plus the fresh origin. s and origin still hold the old frame here,
    // although state.shape has been replaced.
    Complex ratio = s * inverse(sFresh);
    Complex shift = inverse(sFresh) * (origin - Complex{fresh.tx, fresh.ty});
    state.movement.move(ratio, shift);
    for (TrajectorySums& sums : state.landmarks)
        sums.move(ratio, shift);
    return result;
}

void Shape2DLinearTrajectoryFilter::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    LinearTrajectorySettings const& s = getSettings();
    stream.writeBuffer(&VERSION, 2, 1);
    for (double value :
         {s.minGain, s.maxGain, s.priorDistributionWeight, s.sigma, s.movementGain, s.movementNoiseVariance})
        stream.writeBuffer(&value, 8, 1);
    IO::writeVarint(stream, s.priorNoiseDistribution.size());
    // Blobs go out as five floats in member order, so reordering GaussianBlob2D would change the
    // stored format.
    for (GaussianBlob2D<float> const& blob : s.priorNoiseDistribution)
        stream.writeBuffer(&blob, 4, 5);
    IO::writeVarint(stream, s.movementEstimateCoefficients.size());
    for (Point<float> const& c : s.movementEstimateCoefficients)
        stream.writeBuffer(&c, 4, 2);
}

bool Shape2DLinearTrajectoryFilter::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    LinearTrajectorySettings& s = fieldsOf(*this).settings;
    std::uint16_t version = 0;
    if (stream.readBuffer(&version, 2, 1) != 1)
        return false;
    for (double* value :
         {&s.minGain, &s.maxGain, &s.priorDistributionWeight, &s.sigma, &s.movementGain, &s.movementNoiseVariance})
        if (stream.readBuffer(value, 8, 1) != 1)
            return false;
    // Version 0 has a signed 32-bit count, refused when negative; other versions are read as
    // varints.
    auto readCount = [&](std::uint64_t& count) {
        if (version != 0)
            return IO::readVarint(stream, count);
        std::int32_t legacy = 0;
        if (stream.readBuffer(&legacy, 4, 1) != 1 || legacy < 0)
            return false;
        count = static_cast<std::uint64_t>(legacy);
        return true;
    };
    std::uint64_t count = 0;
    if (!readCount(count))
        return false;
    s.priorNoiseDistribution.clear();
    // Blobs are read one by one, so a count larger than the stream holds ends in false at the
    // first short read.
    for (std::uint64_t i = 0; i < count; ++i) {
        GaussianBlob2D<float> blob;
        if (stream.readBuffer(&blob, 4, 5) != 5)
            return false;
        s.priorNoiseDistribution.push_back(blob);
    }
    if (!readCount(count))
        return false;
    s.movementEstimateCoefficients.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        Point<float> c;
        if (stream.readBuffer(&c, 4, 2) != 2)
            return false;
        s.movementEstimateCoefficients.push_back(c);
    }
    return settingsFit(s);
}

// The builder keeps a filter of its own whose settings the setters change.
template <>
struct ObjectFields<Shape2DLinearTrajectoryFilterBuilder> {
    Shape2DLinearTrajectoryFilter prototype;
};

namespace {
using TrajectoryBuilderFields = Detail::VirtualObjectFields<Shape2DLinearTrajectoryFilterBuilder>;
// Reaches through the builder's fields into those of its inner filter, so setters write where
// getSettings reads.
LinearTrajectorySettings& prototypeOf(Object const& object) {
    return fieldsOf(Detail::ObjectDetails::fields<TrajectoryBuilderFields>(object).prototype).settings;
}
}  // namespace

Shape2DLinearTrajectoryFilterBuilder::Shape2DLinearTrajectoryFilterBuilder() {
    Detail::ObjectDetails::emplaceFields<TrajectoryBuilderFields>(*this);
    Detail::ObjectDetails::setClass<Shape2DLinearTrajectoryFilterBuilder>(*this);
}
void Shape2DLinearTrajectoryFilterBuilder::setMinGain(double value) { prototypeOf(*this).minGain = value; }
void Shape2DLinearTrajectoryFilterBuilder::setMaxGain(double value) { prototypeOf(*this).maxGain = value; }
void Shape2DLinearTrajectoryFilterBuilder::setPriorDistributionWeight(double value) {
    prototypeOf(*this).priorDistributionWeight = value;
}
void Shape2DLinearTrajectoryFilterBuilder::setSigma(double value) { prototypeOf(*this).sigma = value; }
void Shape2DLinearTrajectoryFilterBuilder::setMovementGain(double value) { prototypeOf(*this).movementGain = value; }
void Shape2DLinearTrajectoryFilterBuilder::setMovementNoiseVariance(double value) {
    prototypeOf(*this).movementNoiseVariance = value;
}
void Shape2DLinearTrajectoryFilterBuilder::setPriorNoiseDistribution(std::vector<GaussianBlob2D<float>> const& blobs) {
    prototypeOf(*this).priorNoiseDistribution = blobs;
}
void Shape2DLinearTrajectoryFilterBuilder::setMovementEstimateCoefficients(
    std::vector<Point<float>> const& coefficients) {
    prototypeOf(*this).movementEstimateCoefficients = coefficients;
}
void Shape2DLinearTrajectoryFilterBuilder::setPrototype(Shape2DLinearTrajectoryFilter const& filter) {
    // Replaces all settings at once, so single setters have to come after it to take effect.
    prototypeOf(*this) = filter.getSettings();
}
Object Shape2DLinearTrajectoryFilterBuilder::build() const {
    if (!Shape2DLinearTrajectoryFilter::settingsFit(prototypeOf(*this)))
        return Object(None{});
    // The constructor copies the settings, so later setter calls leave filters already built
    // unchanged.
    return Shape2DLinearTrajectoryFilter(prototypeOf(*this));
}

}  // namespace BV
