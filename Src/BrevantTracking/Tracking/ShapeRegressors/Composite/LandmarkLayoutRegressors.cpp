#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/LandmarkLayoutRegressors.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

Property const RemoveLandmarksRegressor::AttachRemovedProperty =
    Detail::makeProperty<RemoveLandmarksRegressor, bool>("AttachRemoved", PropertyFlags::ORDINARY, false);
// Transient: the object formats do not store it.
AttachedProperty const RemoveLandmarksRegressor::RemovedProperty =
    Detail::makeAttachedProperty<RemoveLandmarksRegressor, std::vector<Point<float>>>("Removed", PropertyFlags::LISTED);

template <>
struct ObjectFields<RemoveLandmarksRegressor> {
    std::optional<std::vector<bool>> mask;
    int count = 0;  // entries of the mask (the removal) or landmarks of the full layout
    Polymorphic<Math::Operator<Point<float>>> landmarkOperator;
};
// The restoring regressor keeps the same members.
template <>
struct ObjectFields<RestoreLandmarksRegressor> : ObjectFields<RemoveLandmarksRegressor> {};

namespace {

using MaskFields = ObjectFields<RemoveLandmarksRegressor>;
MaskFields& fieldsOf(RemoveLandmarksRegressor const& regressor) {
    return Detail::ObjectDetails::fields<Detail::VirtualObjectFields<RemoveLandmarksRegressor>>(regressor);
}
MaskFields& fieldsOf(RestoreLandmarksRegressor const& regressor) {
    return Detail::ObjectDetails::fields<Detail::VirtualObjectFields<RestoreLandmarksRegressor>>(regressor);
}

void writeMask(IO::BinaryStream& stream, MaskFields const& f) {
    auto count = static_cast<std::int32_t>(f.count);
    stream.writeBuffer(&count, 4, 1);
    std::uint8_t present = f.mask ? 1 : 0;
    stream.writeBuffer(&present, 1, 1);
    if (!f.mask)
        return;
    std::vector<std::uint8_t> bytes(f.mask->begin(), f.mask->end());
    bytes.resize(static_cast<std::size_t>(f.count), 0);
    stream.writeBuffer(bytes.data(), 1, bytes.size());
}

bool readMask(IO::BinaryStream& stream, MaskFields& f) {
    std::int32_t count = 0;
    std::uint8_t present = 0;
    if (stream.readBuffer(&count, 4, 1) != 1 || count < 0 || stream.readBuffer(&present, 1, 1) != 1)
        return false;
    f.count = count;
    f.mask.reset();
    if (!present)
        return true;
    std::vector<unsigned char> bytes;
    if (!IO::readChunked(stream, bytes, static_cast<std::size_t>(count)))
        return false;
    f.mask.emplace(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

RemoveLandmarksRegressor::RemoveLandmarksRegressor() {
    Detail::ObjectDetails::emplaceFields<Detail::VirtualObjectFields<RemoveLandmarksRegressor>>(*this);
    Detail::ObjectDetails::setClass<RemoveLandmarksRegressor>(*this);
}

RemoveLandmarksRegressor::RemoveLandmarksRegressor(bool const* mask, int maskSize) : RemoveLandmarksRegressor() {
    fieldsOf(*this).count = std::max(maskSize, 0);
    fieldsOf(*this).mask.emplace(mask, mask + fieldsOf(*this).count);
}

bool RemoveLandmarksRegressor::getAttachRemoved() const {
    return Detail::readValue<bool>(*this, AttachRemovedProperty);
}
void RemoveLandmarksRegressor::setAttachRemoved(bool attach) {
    Detail::writeValue(*this, AttachRemovedProperty, attach);
}

bool RemoveLandmarksRegressor::hasRemoved(Object const& object) { return object.hasAttached(RemovedProperty); }
std::vector<Point<float>> const& RemoveLandmarksRegressor::getRemoved(Object const& object) {
    return Detail::readValue<std::vector<Point<float>>>(object, RemovedProperty);
}
void RemoveLandmarksRegressor::setRemoved(Object& object, std::vector<Point<float>> const& removed) {
    Detail::writeValue(object, RemovedProperty, removed);
}
void RemoveLandmarksRegressor::clearRemoved(Object& object) { object.clearValue(RemovedProperty); }

void RemoveLandmarksRegressor::process(ImageDecorator const&, ShapeBase& base, ShapeRegressionContext&) const {
    Shape2D shape = object_cast<Shape2D>(base);
    if (shape.isNone())
        return;
    process(shape, getAttachRemoved());
    static_cast<Object&>(base) = shape;
}

void RemoveLandmarksRegressor::process(Shape2D& shape, bool attachRemoved) const {
    MaskFields const& f = fieldsOf(*this);
    int count = shape.getLandmarkCount();
    if (!f.mask || count == 0)
        return;
    std::vector<bool> const& mask = *f.mask;
    if (!BV_CHECK_MSG(mask.size() >= static_cast<std::size_t>(count), Diagnostics::Levels::REPORT,
                      "a mask of %zu entries for %d landmarks", mask.size(), count))
        return;
    std::span<Point<float>> local = shape.localLandmarks();
    std::vector<Point<float>> removed;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < local.size(); ++i) {
        if (!mask[i])
            local[kept++] = local[i];
        else if (attachRemoved)
            removed.push_back(shape.getTransform2D()(local[i]));
    }
    if (attachRemoved)
        setRemoved(shape, removed);
    shape.setLandmarkCount(static_cast<int>(kept));
}

void RemoveLandmarksRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    writeMask(stream, fieldsOf(*this));
}
bool RemoveLandmarksRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    return readMask(stream, fieldsOf(*this));
}

RestoreLandmarksRegressor::RestoreLandmarksRegressor() {
    Detail::ObjectDetails::emplaceFields<Detail::VirtualObjectFields<RestoreLandmarksRegressor>>(*this);
    Detail::ObjectDetails::setClass<RestoreLandmarksRegressor>(*this);
}

RestoreLandmarksRegressor::RestoreLandmarksRegressor(bool const* mask, int landmarkCount)
    : RestoreLandmarksRegressor() {
    fieldsOf(*this).count = std::max(landmarkCount, 0);
    fieldsOf(*this).mask.emplace(mask, mask + fieldsOf(*this).count);
}

RestoreLandmarksRegressor::RestoreLandmarksRegressor(Math::Operator<Point<float>> const& landmarkOperator)
    : RestoreLandmarksRegressor() {
    Polymorphic<Math::Operator<Point<float>>> op(landmarkOperator);
    fieldsOf(*this).landmarkOperator = landmarkOperator;
    fieldsOf(*this).count = op.isNone() ? 0 : std::max(op->outputDimension() - 2, 0);
}

Polymorphic<Math::Operator<Point<float>>> RestoreLandmarksRegressor::getOperator() const {
    return fieldsOf(*this).landmarkOperator;
}

void RestoreLandmarksRegressor::process(ImageDecorator const&, ShapeBase& base, ShapeRegressionContext&) const {
    MaskFields const& f = fieldsOf(*this);
    Shape2D shape = object_cast<Shape2D>(base);
    if (shape.isNone())
        return;
    if (!f.landmarkOperator.isNone()) {
        std::vector<Point<float>> image = shape.getLandmarks2D();
        if (image.empty())
            return;
        Polymorphic<Math::Operator<Point<float>>> op(f.landmarkOperator);
        auto inputs = static_cast<std::size_t>(op->inputDimension());
        if (!BV_CHECK_MSG(image.size() >= inputs && op->outputDimension() == f.count + 2, Diagnostics::Levels::REPORT,
                          "%zu landmarks for an operator of %zu inputs", image.size(), inputs))
            return;
        std::vector<Point<float>> out(static_cast<std::size_t>(f.count) + 2);
        op->evaluate(std::span<Point<float> const>(image).first(inputs), out);
        auto count = static_cast<std::size_t>(f.count);
        SimilarityTransform2D<float> t{out[count + 1].x, out[count + 1].y, out[count].x, out[count].y};
        shape.transform2D() = t;
        shape.setLandmarkCount(f.count);
        SimilarityTransform2D<float> inverse = t.inverse();
        std::span<Point<float>> local = shape.localLandmarks();
        for (std::size_t i = 0; i < count; ++i)
            local[i] = inverse(out[i]);
        static_cast<Object&>(base) = shape;
        return;
    }
    if (!f.mask)
        return;
    std::vector<bool> const& mask = *f.mask;
    int masked = static_cast<int>(std::count(mask.begin(), mask.end(), true));
    int kept = shape.getLandmarkCount();
    std::vector<Point<float>> const& removed = RemoveLandmarksRegressor::getRemoved(shape);
    if (!BV_CHECK_MSG(kept == f.count - masked && removed.size() <= static_cast<std::size_t>(masked),
                      Diagnostics::Levels::REPORT, "%d landmarks and %zu removed points do not come from this mask",
                      kept, removed.size()))
        return;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Point<float>> restore(static_cast<std::size_t>(masked), Point<float>{nan, nan});
    SimilarityTransform2D<float> inverse = shape.getTransform2D().inverse();
    for (std::size_t r = 0; r < removed.size(); ++r)
        restore[r] = inverse(removed[r]);
    shape.setLandmarkCount(f.count);
    std::span<Point<float>> local = shape.localLandmarks();
    int k = masked;
    int j = kept;
    for (int o = f.count - 1; o >= 0; --o) {
        if (mask[static_cast<std::size_t>(o)])
            local[static_cast<std::size_t>(o)] = restore[static_cast<std::size_t>(--k)];
        else
            local[static_cast<std::size_t>(o)] = local[static_cast<std::size_t>(--j)];
    }
    static_cast<Object&>(base) = shape;
}

void RestoreLandmarksRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    writeMask(stream, fieldsOf(*this));
    formatter.serialize(stream, fieldsOf(*this).landmarkOperator);
}

bool RestoreLandmarksRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    MaskFields& f = fieldsOf(*this);
    if (!readMask(stream, f))
        return false;
    f.landmarkOperator = Polymorphic<Math::Operator<Point<float>>>(formatter.deserialize(stream));
    return !formatter.hasLastError();
}

}  // namespace BV
