/*
 * Refines a masked subset of a 2D shape's landmarks with an inner regressor. Process gathers the
 * masked points into a part that shares the shape's transform, runs the inner regressor on it
 * repeatedly, and maps the points back into the shape's local frame at the masked positions. The
 * mask and the inner regressor live in the object's fields and are what the stream holds here,
 * while the iteration count is a property.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/PartShapeRegressor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"

namespace BV {

Property const PartShapeRegressor::IterationsProperty =
    Detail::makeProperty<PartShapeRegressor, int>("Iterations", PropertyFlags::ORDINARY, 1);

template <>
struct ObjectFields<PartShapeRegressor> {
    ShapeRegressor inner{None{}};
    std::vector<bool> mask;
};

namespace {

using PartShapeFields = Detail::VirtualObjectFields<PartShapeRegressor>;
PartShapeFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<PartShapeFields>(object); }
}  // namespace

PartShapeRegressor::PartShapeRegressor() {
    Detail::ObjectDetails::emplaceFields<PartShapeFields>(*this);
    Detail::ObjectDetails::setClass<PartShapeRegressor>(*this);
}

PartShapeRegressor::PartShapeRegressor(ShapeRegressor const& inner, int maskSize, bool const* mask)
    : PartShapeRegressor() {
    fieldsOf(*this).inner = inner;
    // A negative size is taken as zero, giving an empty mask that selects no landmark.
    fieldsOf(*this).mask.assign(mask, mask + std::max(maskSize, 0));
}

ShapeRegressor PartShapeRegressor::getInnerRegressor() const { return fieldsOf(*this).inner; }
int PartShapeRegressor::getIterations() const { return Detail::readValue<int>(*this, IterationsProperty); }
void PartShapeRegressor::setIterations(int iterations) { Detail::writeValue(*this, IterationsProperty, iterations); }

void PartShapeRegressor::initialize(Object const& context) {
    if (fieldsOf(*this).inner.isNone())
        return;
    Polymorphic<ShapeRegressor> inner(fieldsOf(*this).inner);
    inner->initialize(context);
}

void PartShapeRegressor::process(ImageDecorator const& image, ShapeBase& base, ShapeRegressionContext& context) const {
    PartShapeFields const& f = fieldsOf(*this);
    Shape2D shape = object_cast<Shape2D>(base);
    if (shape.isNone() || f.inner.isNone())
        return;
    std::vector<bool> const& mask = f.mask;
    Shape2D part;
    part.transform2D() = shape.getTransform2D();
    std::span<Point<float> const> local = shape.getLocalLandmarks();
    // Mask and shape may differ in length. With a mask of {0, 1, 1} and five landmarks, points 1
    // and 2 are selected and points 3 and 4 count as unmasked.
    std::size_t m = std::min(mask.size(), local.size());
    std::vector<Point<float>> selected;
    for (std::size_t i = 0; i < m; ++i)
        if (mask[i])
            selected.push_back(local[i]);
    part.setLocalLandmarks(selected);
    Polymorphic<ShapeRegressor> inner(f.inner);
    // Each pass starts from the part the previous one left. A count of zero or less skips the
    // inner regressor.
    for (int i = 0; i < getIterations(); ++i)
        inner->process(image, part, context);
    // The inner regressor receives the part as a ShapeBase and may leave another kind of shape in
    // it; the cast then gives none and the caller's shape is not assigned.
    part = object_cast<Shape2D>(part);
    if (part.isNone())
        return;

    // An inner regressor may return a different number of points: 68 landmarks with 20 selected
    // and 22 returned make 70.
    int count = shape.getLandmarkCount() - static_cast<int>(selected.size()) + part.getLandmarkCount();
    // The inner regressor may have changed the part's placement, so its local points go out
    // through the part's transform and back in through the inverse of the shape's.
    SimilarityTransform2D<float> toShape = shape.getTransform2D().inverse().compose(part.getTransform2D());
    std::vector<Point<float>> written(part.getLocalLandmarks().begin(), part.getLocalLandmarks().end());
    shape.setLandmarkCount(count);
    std::span<Point<float>> target = shape.localLandmarks();
    std::size_t cursor = 0;
    for (Point<float> p : written) {
        // The cursor jumps over unmasked positions; beyond the mask's end it advances one place
        // per point, so surplus points land there.
        while (cursor < mask.size() && !mask[cursor])
            ++cursor;
        // A mask longer than the shape can lead the cursor past the last landmark, and such a
        // point is dropped.
        if (cursor < target.size())
            target[cursor] = toShape(p);
        ++cursor;
    }
    static_cast<Object&>(base) = shape;
}

void PartShapeRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    PartShapeFields const& f = fieldsOf(*this);
    formatter.serialize(stream, f.inner);
    std::int32_t reserved = 0;
    auto size = static_cast<std::int32_t>(f.mask.size());
    stream.writeBuffer(&reserved, 4, 1);
    stream.writeBuffer(&size, 4, 1);
    // A vector<bool> has no bytes of its own to hand to writeBuffer, so each entry is widened and
    // written singly.
    for (bool entry : f.mask) {
        std::uint8_t byte = entry ? 1 : 0;
        stream.writeBuffer(&byte, 1, 1);
    }
}

bool PartShapeRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    PartShapeFields& f = fieldsOf(*this);
    // A nested object that is no regressor leaves none (process then does nothing).
    f.inner = object_cast<ShapeRegressor>(formatter.deserialize(stream));
    if (formatter.hasLastError())
        return false;
    std::int32_t reserved = 0, size = 0;
    // The sign is tested before the cast to size_t, where -1 would become a huge length.
    if (stream.readBuffer(&reserved, 4, 1) != 1 || stream.readBuffer(&size, 4, 1) != 1 || size < 0)
        return false;
    std::vector<unsigned char> bytes;
    if (!IO::readChunked(stream, bytes, static_cast<std::size_t>(size)))
        return false;
    // Any nonzero byte reads as a masked landmark.
    f.mask.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace BV
