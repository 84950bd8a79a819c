#pragma once
// Four consecutive columns of one row at a time: the projective image of the
// group, a bilinear sample of a position map at four positions and the row
// polynomial, each in four single-precision lanes.

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>

namespace ORV_STEREO {

constexpr int GROUP_COLUMNS = 4;

// The numerators and the denominator of the projective image of a group of
// four columns, set up once per row and advanced by four columns per group.
class ProjectiveRow {
public:
    ProjectiveRow(const cv::Matx33f& h, int row) {
        const float y = static_cast<float>(row);
        const cv::v_float32x4 lanes(0.0f, 1.0f, 2.0f, 3.0f);
        m_x = cv::v_setall_f32(h(0, 1) * y + h(0, 2)) + cv::v_setall_f32(h(0, 0)) * lanes;
        m_y = cv::v_setall_f32(h(1, 1) * y + h(1, 2)) + cv::v_setall_f32(h(1, 0)) * lanes;
        m_w = cv::v_setall_f32(h(2, 1) * y + h(2, 2)) + cv::v_setall_f32(h(2, 0)) * lanes;
        m_stepX = cv::v_setall_f32(GROUP_COLUMNS * h(0, 0));
        m_stepY = cv::v_setall_f32(GROUP_COLUMNS * h(1, 0));
        m_stepW = cv::v_setall_f32(GROUP_COLUMNS * h(2, 0));
    }

    cv::v_float32x4 x() const { return m_x / m_w; }
    cv::v_float32x4 y() const { return m_y / m_w; }

    void advance() {
        m_x += m_stepX;
        m_y += m_stepY;
        m_w += m_stepW;
    }

private:
    cv::v_float32x4 m_x, m_y, m_w;
    cv::v_float32x4 m_stepX, m_stepY, m_stepW;
};

// Positions clamped into [0, last] per lane; NaN becomes 0.
inline cv::v_float32x4 clampLanes(const cv::v_float32x4& position, float last) {
    const cv::v_float32x4 zero = cv::v_setzero_f32();
    return cv::v_select(position > zero, cv::v_min(position, cv::v_setall_f32(last)), zero);
}

// A position clamped into an axis of `size` elements: the two neighbouring
// indices and the weight of the second.
struct LaneNeighbours {
    cv::v_int32x4 first;
    cv::v_int32x4 second;
    cv::v_float32x4 weight;
};

inline LaneNeighbours laneNeighbours(const cv::v_float32x4& position, int size) {
    const cv::v_float32x4 p = clampLanes(position, static_cast<float>(size - 1));
    const cv::v_int32x4 first = cv::v_min(cv::v_floor(p), cv::v_setall_s32(std::max(size - 2, 0)));
    const cv::v_int32x4 second = cv::v_min(first + cv::v_setall_s32(1), cv::v_setall_s32(size - 1));
    return {first, second, p - cv::v_cvt_f32(first)};
}

struct LanePositions {
    cv::v_float32x4 u;
    cv::v_float32x4 v;
};

// The CV_32FC2 map sampled bilinearly at four positions, clamped to its edges.
inline LanePositions sampleMapLanes(const cv::Mat& map, const cv::v_float32x4& sx, const cv::v_float32x4& sy) {
    const LaneNeighbours nx = laneNeighbours(sx, map.cols);
    const LaneNeighbours ny = laneNeighbours(sy, map.rows);
    int x0[GROUP_COLUMNS], x1[GROUP_COLUMNS], y0[GROUP_COLUMNS], y1[GROUP_COLUMNS];
    cv::v_store(x0, nx.first);
    cv::v_store(x1, nx.second);
    cv::v_store(y0, ny.first);
    cv::v_store(y1, ny.second);
    float topFirst[2][GROUP_COLUMNS], topSecond[2][GROUP_COLUMNS];
    float bottomFirst[2][GROUP_COLUMNS], bottomSecond[2][GROUP_COLUMNS];
    for (int i = 0; i < GROUP_COLUMNS; ++i) {
        const auto* top = map.ptr<cv::Vec2f>(y0[i]);
        const auto* bottom = map.ptr<cv::Vec2f>(y1[i]);
        for (int c = 0; c < 2; ++c) {
            topFirst[c][i] = top[x0[i]][c];
            topSecond[c][i] = top[x1[i]][c];
            bottomFirst[c][i] = bottom[x0[i]][c];
            bottomSecond[c][i] = bottom[x1[i]][c];
        }
    }
    const cv::v_float32x4 one = cv::v_setall_f32(1.0f);
    const cv::v_float32x4 wx = nx.weight, wy = ny.weight;
    cv::v_float32x4 out[2];
    for (int c = 0; c < 2; ++c) {
        out[c] = (cv::v_load(bottomSecond[c]) * wx + cv::v_load(bottomFirst[c]) * (one - wx)) * wy +
                 (cv::v_load(topSecond[c]) * wx + cv::v_load(topFirst[c]) * (one - wx)) * (one - wy);
    }
    return {out[0], out[1]};
}

// The row polynomial of ORVAlignmentModel::evalPoly, term for term.
inline cv::v_float32x4 evalPolyLanes(const float* c, const cv::v_float32x4& x, const cv::v_float32x4& y) {
    const auto k = [c](int i) { return cv::v_setall_f32(c[i]); };
    const cv::v_float32x4 x2 = x * x, y2 = y * y;
    return k(0) * x2 * x2 + k(1) * x * y2 * y + k(2) * x2 * y2 + k(3) * x2 * x * y + k(4) * y2 * y2 + k(5) * x2 * x +
           k(6) * x * y2 + k(7) * x2 * y + k(8) * y2 * y + k(9) * x2 + k(10) * x * y + k(11) * y2 + k(12) * x +
           k(13) * y + k(14);
}

}  // namespace ORV_STEREO
