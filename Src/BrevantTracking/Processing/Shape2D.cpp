/*
 * Stores 2D landmarks in local coordinates together with one similarity, and applies the
 * similarity whenever image positions are asked for. Moving the shape therefore changes only the
 * transform, while refitting may replace either part. The setters and mutable accessors call
 * detach before they look up the fields, so that the write goes to the fields this handle holds
 * afterwards. The serialized form keeps the two parts separate as well.
 */
#include "Src/BrevantTracking/Processing/Shape2D.h"

#include <algorithm>
#include <cstdint>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"

namespace BV {

namespace {
Detail::Shape2DFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<Detail::Shape2DFields>(object);
}
}  // namespace

Shape2D::Shape2D() {
    Detail::ObjectDetails::emplaceFields<Detail::Shape2DFields>(*this);
    Detail::ObjectDetails::setClass<Shape2D>(*this);
}

int Shape2D::getLandmarkCount() const { return static_cast<int>(fieldsOf(*this).localLandmarks.size()); }
void Shape2D::setLandmarkCount(int count) {
    detach();
    // The clamp comes before the cast: -1 would otherwise turn into a huge unsigned size. A
    // negative count empties the shape.
    fieldsOf(*this).localLandmarks.resize(static_cast<std::size_t>(std::max(count, 0)));
}
Point<float> Shape2D::getLandmark2D(int index) const {
    auto const& f = fieldsOf(*this);
    // The index is not checked; it must lie in 0 to getLandmarkCount() - 1.
    return f.transform(f.localLandmarks[static_cast<std::size_t>(index)]);
}
std::vector<Point<float>> Shape2D::getLandmarks2D() const {
    std::vector<Point<float>> out(fieldsOf(*this).localLandmarks.size());
    computeLandmarks2D(out);
    return out;
}
void Shape2D::computeLandmarks2D(std::span<Point<float>> out) const {
    auto const& f = fieldsOf(*this);
    for (std::size_t i = 0; i < f.localLandmarks.size(); ++i)
        out[i] = f.transform(f.localLandmarks[i]);
}
SimilarityTransform2D<float> const& Shape2D::getTransform2D() const { return fieldsOf(*this).transform; }
SimilarityTransform2D<float>& Shape2D::transform2D() {
    detach();
    return fieldsOf(*this).transform;
}
std::span<Point<float> const> Shape2D::getLocalLandmarks() const { return fieldsOf(*this).localLandmarks; }
std::span<Point<float>> Shape2D::localLandmarks() {
    detach();
    // The span points into the stored array, so take it again after a call that changes the
    // landmark count.
    return fieldsOf(*this).localLandmarks;
}
void Shape2D::setLocalLandmarks(std::span<Point<float> const> landmarks) {
    detach();
    fieldsOf(*this).localLandmarks.assign(landmarks.begin(), landmarks.end());
}
std::vector<float> Shape2D::getLocalCoordinates() const {
    std::vector<float> out;
    out.reserve(2 * fieldsOf(*this).localLandmarks.size());
    for (Point<float> const& p : fieldsOf(*this).localLandmarks)
        out.insert(out.end(), {p.x, p.y});
    return out;
}
void Shape2D::setLocalCoordinates(std::span<float const> coordinates) {
    detach();
    auto& landmarks = fieldsOf(*this).localLandmarks;
    // Five values 1, 2, 3, 4, 5 give 5 / 2 = 2 landmarks, (1, 2) and (3, 4).
    landmarks.resize(coordinates.size() / 2);
    for (std::size_t i = 0; i < landmarks.size(); ++i)
        landmarks[i] = {coordinates[2 * i], coordinates[2 * i + 1]};
}
void Shape2D::transformBasis2D(SimilarityTransform2D<float> const& t) {
    detach();
    auto& f = fieldsOf(*this);
    // The local landmarks stay untouched, so the cost does not grow with their number.
    f.transform = t.compose(f.transform);
}

void Shape2D::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    auto const& f = fieldsOf(*this);
    float transform[4] = {f.transform.a, f.transform.b, f.transform.tx, f.transform.ty};
    stream.writeBuffer(transform, sizeof(float), 4);
    // The reader skips the two zeros but relies on their place: the points start 28 bytes in,
    // after 16 bytes of transform and 12 of header.
    std::int32_t header[3] = {0, 0, static_cast<std::int32_t>(f.localLandmarks.size())};
    stream.writeBuffer(header, sizeof(std::int32_t), 3);
    if (!f.localLandmarks.empty())
        stream.writeBuffer(f.localLandmarks.data(), sizeof(Point<float>), f.localLandmarks.size());
}

bool Shape2D::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    auto& f = fieldsOf(*this);
    float transform[4];
    std::int32_t header[3];
    // Both blocks are read before a field changes, so a stream that ends here leaves the shape as
    // it was. Later failures leave the new transform in place, with the points read so far if the
    // count was accepted.
    if (stream.readBuffer(transform, sizeof(float), 4) != 4 || stream.readBuffer(header, sizeof(std::int32_t), 3) != 3)
        return false;
    f.transform = {transform[0], transform[1], transform[2], transform[3]};
    std::int32_t count = header[2];
    // The sign is tested first because a negative count would wrap in the cast. The product is
    // formed in 64 bits, where even the largest int32 count cannot overflow.
    if (count < 0 || static_cast<std::uint64_t>(count) * sizeof(Point<float>) > IO::ReadLimits::MAX_BYTE_LIST)
        return false;
    f.localLandmarks.clear();
    // Grows as the points arrive, so a corrupt count does not allocate ahead.
    for (std::int32_t i = 0; i < count; ++i) {
        float xy[2];
        if (stream.readBuffer(xy, sizeof(float), 2) != 2)
            return false;
        f.localLandmarks.push_back({xy[0], xy[1]});
    }
    return true;
}

}  // namespace BV
