/*
 * Smooths a shape over successive frames with a six-value Kalman state per landmark. estimate
 * predicts the stored states, blends each prediction with the candidates' positions into a mean
 * and covariance, and gives these to update as the measurement. The filtered points are fitted to
 * a copy of the middle candidate, which becomes both the answer and the stored shape. States are
 * relative to the stored shape's origin and scale, so they are converted whenever that shape is
 * replaced by a result.
 */
#include "Src/BrevantTracking/Processing/Filters/Shape2DKalmanFilter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Src/BrevantTracking/Processing/Filters/FilterSupport.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"

namespace BV {

namespace {

// predict scales its sums by this and estimate starts w from it; the two must agree or the means
// come out wrong.
constexpr float PRIOR_WEIGHT = 2.0f;
constexpr float PROCESS_NOISE = 1.0f;

// x, y, vx, vy, ax, ay, then the 6×6 covariance row by row.
struct LandmarkKalmanState {
    std::array<float, 42> v{};
    float& s(int i) { return v[static_cast<std::size_t>(i)]; }
    // The covariance starts after the six state values: p(1, 2) is v[14].
    float& p(int r, int c) { return v[static_cast<std::size_t>(6 + 6 * r + c)]; }
};

struct SessionState {
    Shape2D shape{None{}};
    std::vector<LandmarkKalmanState> landmarks;
};

void symmetrise(LandmarkKalmanState& k) {
    for (int r = 0; r < 6; ++r)
        for (int c = r + 1; c < 6; ++c) {
            float mean = (k.p(r, c) + k.p(c, r)) * 0.5f;
            k.p(r, c) = mean;
            k.p(c, r) = mean;
        }
}

void predict(LandmarkKalmanState& k, Detail::LandmarkMoments& m) {
    // Velocity takes the acceleration first and position then takes the new velocity: x 10, vx 2,
    // ax 1 become vx 3 and x 13.
    k.s(2) += k.s(4);
    k.s(3) += k.s(5);
    for (int c = 0; c < 6; ++c) {
        k.p(2, c) += k.p(4, c);
        k.p(3, c) += k.p(5, c);
        k.p(c, 2) += k.p(c, 4);
        k.p(c, 3) += k.p(c, 5);
    }
    k.s(0) += k.s(2);
    k.s(1) += k.s(3);
    for (int c = 0; c < 6; ++c) {
        k.p(0, c) += k.p(2, c);
        k.p(1, c) += k.p(3, c);
        k.p(c, 0) += k.p(c, 2);
        k.p(c, 1) += k.p(c, 3);
    }
    symmetrise(k);
    for (int i = 0; i < 6; ++i)
        k.p(i, i) += PROCESS_NOISE;
    float x = k.s(0), y = k.s(1);
    // A mean product is the covariance plus the product of the means, which lets the prediction be
    // summed like further samples.
    m.xy += PRIOR_WEIGHT * (k.p(0, 1) + x * y);
    m.xx += PRIOR_WEIGHT * (k.p(0, 0) + x * x);
    m.yy += PRIOR_WEIGHT * (k.p(1, 1) + y * y);
    m.x += PRIOR_WEIGHT * x;
    m.y += PRIOR_WEIGHT * y;
}

void update(LandmarkKalmanState& k, float zx, float zy, float varX, float varY, float cov) {
    float s00 = varX + k.p(0, 0), s01 = cov + k.p(0, 1), s10 = cov + k.p(1, 0), s11 = varY + k.p(1, 1);
    float det = s00 * s11 - s01 * s10;
    float i00 = s11 / det, i01 = -s01 / det, i10 = -s10 / det, i11 = s00 / det;
    float gain[6][2];
    for (int r = 0; r < 6; ++r) {
        gain[r][0] = k.p(r, 0) * i00 + k.p(r, 1) * i10;
        gain[r][1] = k.p(r, 0) * i01 + k.p(r, 1) * i11;
    }
    float ex = zx - k.s(0), ey = zy - k.s(1);
    for (int r = 0; r < 6; ++r)
        k.s(r) += gain[r][0] * ex + gain[r][1] * ey;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c)
            k.p(r, c) -= gain[r][0] * k.p(0, c) + gain[r][1] * k.p(1, c);
        k.p(r, r) = std::max(0.0f, k.p(r, r));
    }
    symmetrise(k);
}

}  // namespace

Shape2DKalmanFilter::Shape2DKalmanFilter() { Detail::ObjectDetails::setClass<Shape2DKalmanFilter>(*this); }

Shape2D Shape2DKalmanFilter::estimate(List<Shape2D> list, ShapeRegressionContext& context) const {
    std::shared_ptr<SessionState> transient;
    SessionState& state = Detail::filterState(*this, context, transient);
    std::vector<Shape2D> shapes = Detail::usableCandidates(list);
    if (shapes.empty()) {
        // Ends the track, so the next usable call initialises. The clearing matters there:
        // initialising sets only the position and its covariance, and the other values have to
        // start at zero.
        state.landmarks.clear();
        state.shape = Shape2D(None{});
        return Shape2D(None{});
    }
    std::size_t count = shapes.size();
    auto n = static_cast<std::size_t>(shapes[0].getLandmarkCount());
    std::vector<Detail::LandmarkMoments> moments(n);
    state.landmarks.resize(n);
    float w = 0;
    bool initialising = state.shape.isNone();
    if (initialising) {
        // No frame is stored yet, so the last candidate lends its origin and scale.
        state.shape = shapes.back();
    } else {
        for (std::size_t i = 0; i < n; ++i)
            predict(state.landmarks[i], moments[i]);
        w = PRIOR_WEIGHT;
    }
    SimilarityTransform2D<float> t = state.shape.getTransform2D();
    // Only origin and scale are normalised, not rotation; the axes stay those of the image, and a
    // new frame needs no turning of velocities.
    float sigma = std::hypot(t.a, t.b);
    std::vector<Point<float>> points(n);
    for (Shape2D const& shape : shapes) {
        shape.computeLandmarks2D(points);
        for (std::size_t i = 0; i < n; ++i) {
            float x = (points[i].x - t.tx) / sigma;
            float y = (points[i].y - t.ty) / sigma;
            moments[i].xy += x * y;
            moments[i].xx += x * x;
            moments[i].yy += y * y;
            moments[i].x += x;
            moments[i].y += y;
        }
        w += 1;
    }
    // One candidate and no prediction leave no spread to scale; the plain moments stand.
    float f = w > 1 ? static_cast<float>(count) / (w - 1) : 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        Detail::LandmarkMoments const& m = moments[i];
        // With three candidates averaging 15 and a prediction of 10, w is 5, the mean is (20 + 45)
        // / 5 = 13 and f is 3 / 4.
        float meanX = m.x / w, meanY = m.y / w;
        // Rounding can take the difference below zero when candidates nearly agree, hence the
        // clamp.
        float varX = std::max(0.0f, m.xx / w - meanX * meanX) * f;
        float varY = std::max(0.0f, m.yy / w - meanY * meanY) * f;
        float cov = (m.xy / w - meanX * meanY) * f;
        LandmarkKalmanState& k = state.landmarks[i];
        if (initialising) {
            k.s(0) = meanX;
            k.s(1) = meanY;
            k.p(0, 0) = varX;
            k.p(0, 1) = cov;
            k.p(1, 0) = cov;
            k.p(1, 1) = varY;
        } else {
            update(k, meanX, meanY, varX, varY, cov);
        }
        points[i] = {sigma * k.s(0) + t.tx, sigma * k.s(1) + t.ty};
    }
    Shape2D result = Detail::distinctCopy(shapes[count / 2]);
    ShapeUtils::fitAndSetProjections(result, points);
    state.shape = result;
    SimilarityTransform2D<float> fresh = result.getTransform2D();
    float freshSigma = std::hypot(fresh.a, fresh.b);
    // Re-expresses the states in the new frame so that they keep their image positions. Old scale
    // 2 and origin 8, new scale 4 and origin 4: l is 0.5 and ox is 1, so x 10 becomes 6, and both
    // mean 28 in the image. Velocities and accelerations only scale, and covariances scale by l
    // squared.
    float l = sigma / freshSigma;
    float ox = (t.tx - fresh.tx) / freshSigma;
    float oy = (t.ty - fresh.ty) / freshSigma;
    for (LandmarkKalmanState& k : state.landmarks) {
        for (int i = 0; i < 6; ++i)
            k.s(i) *= l;
        for (std::size_t i = 6; i < k.v.size(); ++i)
            k.v[i] *= l * l;
        k.s(0) += ox;
        k.s(1) += oy;
    }
    return result;
}

}  // namespace BV
