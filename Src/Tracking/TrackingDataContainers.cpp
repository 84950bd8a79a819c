/*
 * Holds single tracking results in containers, so that a stored result can later be put into
 * another TrackingData, either as recorded or blended between two moments. The factory picks the
 * container class for one requirement bit from a constant table, and similar tables answer whether
 * the bit can be interpolated and whether its cache is write-only. The SLAM container can blend:
 * it reads the earlier pose through the common interface and holds the later one itself. The
 * user-data container throws instead, so supportsInterpolation should be asked first.
 */
#include "Src/Tracking/internal/TrackingDataContainers.h"

#include "Src/Common/ExceptionBase.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace BV::Tracking {

namespace {

constexpr const char* NO_INTERPOLATION = "ITrackingDataContainer: Interpolation Not Supported";

// The rotation of a column-major model-view matrix; m(r, c) is row r, column c.
glm::vec4 rotationQuaternion(const glm::mat4& matrix) {
    const auto m = [&](int r, int c) { return matrix[c][r]; };
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    // A positive trace makes s greater than 1, so dividing by it is harmless. The identity has
    // trace 3, which gives s = 2, f = 0.25 and the result (0, 0, 0, 1). m(3, 3) serves as the
    // constant 1 of the formula and must be 1.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + m(3, 3));
        const float f = 0.5f / s;
        return {(m(2, 1) - m(1, 2)) * f, (m(0, 2) - m(2, 0)) * f, (m(1, 0) - m(0, 1)) * f, s / 2.0f};
    }
    // Otherwise w may be close to zero, so the largest diagonal element picks the component to
    // divide by. A half turn about x has the diagonal (1, -1, -1): i = 0, s = 2, and the result is
    // (-1, 0, 0, 0).
    int i = m(1, 1) > m(0, 0) ? 1 : 0;
    if (m(2, 2) > m(i, i))
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0f);
    const float f = 0.5f / s;
    glm::vec4 q;
    q[i] = s / 2.0f;
    q[j] = (m(i, j) + m(j, i)) * f;
    q[k] = (m(i, k) + m(k, i)) * f;
    q[3] = (m(k, j) - m(j, k)) * f;
    return -q;  // the same rotation
}

glm::vec4 slerp(const glm::vec4& a, const glm::vec4& b, float alpha) {
    bool near = true;
    for (int c = 0; c < 4; ++c)
        near = near && std::fabs(a[c] - b[c]) < 1e-5f;
    if (near)
        return a;
    const float d = glm::dot(a, b);
    // The angle is almost zero here, and sin(theta) would make a divisor close to zero. The test
    // also keeps a dot product that rounding pushed above 1 out of acos, which would return NaN.
    if (std::fabs(d) >= 0.99999f)
        return b;
    const float theta = std::acos(std::fabs(d));
    // For perpendicular quaternions and alpha 0.5, theta is 90 degrees and both weights are about
    // 0.707.
    float wa = std::sin((1.0f - alpha) * theta) / std::sin(theta);
    float wb = std::sin(alpha * theta) / std::sin(theta);
    if (d < 0.0f) {
        wa = -wa;
        wb = -wb;
    }
    return wa * a + wb * b;
}

}  // namespace

SlamTrackingDataContainer::SlamTrackingDataContainer(const TrackingData& data)
    : impl_(std::make_shared<SlamTrackingDataContainerImpl>()) {
    impl_->slamTrackingData = data.slamTrackingData;
    impl_->timestamp = data.timestamp;
}

void SlamTrackingDataContainer::provideTrackingData(TrackingData& data) {
    data.slamTrackingData = impl_->slamTrackingData;
    data.timestamp = impl_->timestamp;
}

// This container holds the later moment. The two timestamps must differ, because alpha divides by
// their distance: with 1.0 s and 1.2 s, a time of 1.05 s gives alpha 0.25. Alpha is not clamped,
// so a time outside the span extends the motion beyond it. Unlike provideTrackingData, this leaves
// data.timestamp to the caller.
void SlamTrackingDataContainer::interpolateAndProvide(const std::shared_ptr<ITrackingDataContainer>& earlier,
                                                      TrackingData& data, Timestamp time) {
    TrackingData before;
    earlier->provideTrackingData(before);
    const double tA = before.timestamp.seconds;
    const double tB = impl_->timestamp.seconds;
    const auto alpha = static_cast<float>((time.seconds - tA) / (tB - tA));

    const glm::mat4& a = before.slamTrackingData.modelViewMatrix;
    const SLAMTrackingData& later = impl_->slamTrackingData;
    const glm::mat4& b = later.modelViewMatrix;
    const glm::vec4 q = slerp(rotationQuaternion(a), rotationQuaternion(b), alpha);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};

    SLAMTrackingData& out = data.slamTrackingData;
    // A copy, because the loop overwrites columns it still has to read. The blended rotation
    // multiplies the matrix already in data; with an identity there, the result is the rotation
    // itself.
    const glm::mat4 m = out.modelViewMatrix;
    for (int c = 0; c < 3; ++c) {
        glm::vec4 column(0.0f);
        for (int row = 0; row < 3; ++row)
            column += m[row] * r[row][c];
        out.modelViewMatrix[c] = column;
    }
    for (int row = 0; row < 3; ++row)
        out.modelViewMatrix[3][row] = a[3][row] + alpha * (b[3][row] - a[3][row]);
    out.isDataAvailable = true;
    // Mode and confidence are not blended; the later moment supplies them, as it does the model
    // id.
    out.trackingMode = later.trackingMode;
    out.trackingConfidence = later.trackingConfidence;
    out.model.impl().update(later.model.getId());
}

template <>
void GenericTrackingDataContainer<UserTrackingData>::provideTrackingData(TrackingData& data) {
    data.userTrackingData = record_;
}

template <class T>
void GenericTrackingDataContainer<T>::interpolateAndProvide(const std::shared_ptr<ITrackingDataContainer>&,
                                                            TrackingData&, Timestamp) {
    throw Exception(NO_INTERPOLATION);
}

template class GenericTrackingDataContainer<UserTrackingData>;

namespace {

using ContainerMaker = std::shared_ptr<ITrackingDataContainer> (*)(const TrackingData&);

template <class Container>
std::shared_ptr<ITrackingDataContainer> makeContainer(const TrackingData& data) {
    return std::make_shared<Container>(data);
}

template <class Value>
struct BitEntry {
    TrackingRequirements requirement;
    Value value;
};

// Constant-initialised, so they hold before any code of the program runs.
constexpr BitEntry<ContainerMaker> CONTAINER_MAKERS[] = {
    {TrackingRequirement::SLAM, &makeContainer<SlamTrackingDataContainer>},
    {TrackingRequirement::USER_DATA, &makeContainer<GenericTrackingDataContainer<UserTrackingData>>},
};
constexpr BitEntry<bool> INTERPOLATION[] = {
    {TrackingRequirement::SLAM, true},
    {TrackingRequirement::USER_DATA, false},
};
constexpr BitEntry<bool> CACHE_WRITE_ONLY[] = {
    {TrackingRequirement::SLAM, true},
    {TrackingRequirement::USER_DATA, false},
};

// Compares the whole value, not single bits: a mask of two requirements finds no row and yields
// nullptr.
template <class Value, std::size_t N>
const BitEntry<Value>* findBit(const BitEntry<Value> (&table)[N], TrackingRequirements requirement) {
    const auto* entry = std::find_if(std::begin(table), std::end(table),
                                     [requirement](const BitEntry<Value>& e) { return e.requirement == requirement; });
    return entry == std::end(table) ? nullptr : entry;
}

}  // namespace

std::shared_ptr<ITrackingDataContainer> TrackingDataContainerFactory::createTrackingDataContainer(
    TrackingRequirements requirement, const TrackingData& data) {
    const auto* maker = findBit(CONTAINER_MAKERS, requirement);
    return maker ? maker->value(data) : nullptr;
}

bool TrackingDataContainerFactory::canSerializeTrackingDataOfType(TrackingRequirements requirement) {
    return findBit(CONTAINER_MAKERS, requirement) != nullptr;
}

bool TrackingDataContainerFactory::supportsInterpolation(TrackingRequirements requirement) {
    if (const auto* entry = findBit(INTERPOLATION, requirement))
        return entry->value;
    // A bit that has a container but no row in INTERPOLATION throws, while a bit with neither gets
    // false. A new container therefore needs a row in both tables.
    if (canSerializeTrackingDataOfType(requirement))
        throw Exception(NO_INTERPOLATION);
    return false;
}

bool TrackingDataContainerFactory::isCacheWriteOnly(TrackingRequirements requirement) {
    const auto* entry = findBit(CACHE_WRITE_ONLY, requirement);
    return entry && entry->value;
}

}  // namespace BV::Tracking
