/*
 * Lets an inner regressor work on a left-right mirrored picture, then turns its result back to the
 * original side. The shape is reflected, handed to the inner regressor together with a flipping
 * image decorator, and reflected again with the same centre and index map. This relies on the flip
 * and the map each undoing themselves, so the map is tested both when it is read from a stream and
 * before each use.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/MirroredRegressor.h"

#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

// The inner regressor starts as none and the map as empty; process and initialize do nothing until
// an inner regressor is set.
template <>
struct ObjectFields<MirroredRegressor> {
    ShapeRegressor inner{None{}};
    std::vector<int> mirrorIndices;
};

namespace {

using MirroredFields = Detail::VirtualObjectFields<MirroredRegressor>;
MirroredFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<MirroredFields>(object); }
// The limit is a byte budget divided by the four bytes of a stored index, so it counts entries,
// not bytes.
constexpr std::uint64_t MAX_INDICES = IO::ReadLimits::MAX_BYTE_LIST / sizeof(std::int32_t);

// A map that is its own inverse, every index in range.
bool isMirrorMap(std::span<int const> indices) {
    // For example {1, 0, 2} passes: 0 and 1 swap and 2 stays on the mirror line. {1, 2, 0} fails
    // at once, because entry 0 points to 1 but entry 1 points to 2. An empty map passes.
    for (std::size_t i = 0; i < indices.size(); ++i) {
        int j = indices[i];
        if (j < 0 || static_cast<std::size_t>(j) >= indices.size() ||
            indices[static_cast<std::size_t>(j)] != static_cast<int>(i))
            return false;
    }
    return true;
}
}  // namespace

MirroredRegressor::MirroredRegressor() {
    // The fields must be in place before fieldsOf is used, which is why the other constructor
    // delegates to this one first.
    Detail::ObjectDetails::emplaceFields<MirroredFields>(*this);
    Detail::ObjectDetails::setClass<MirroredRegressor>(*this);
}

MirroredRegressor::MirroredRegressor(ShapeRegressor const& inner, std::span<int const> mirrorIndices)
    : MirroredRegressor() {
    fieldsOf(*this).inner = inner;
    fieldsOf(*this).mirrorIndices.assign(mirrorIndices.begin(), mirrorIndices.end());
}

void MirroredRegressor::initialize(Object const& context) {
    if (fieldsOf(*this).inner.isNone())
        return;
    Polymorphic<ShapeRegressor> inner(fieldsOf(*this).inner);
    inner->initialize(context);
}

void MirroredRegressor::process(ImageDecorator const& image, ShapeBase& base, ShapeRegressionContext& context) const {
    MirroredFields const& f = fieldsOf(*this);
    Shape2D shape = reference_cast<Shape2D>(base);
    if (shape.isNone() || f.inner.isNone())
        return;
    if (!BV_CHECK_MSG(f.mirrorIndices.size() == static_cast<std::size_t>(shape.getLandmarkCount()),
                      Diagnostics::Levels::REPORT, "a mirror map of %zu entries for %d landmarks",
                      f.mirrorIndices.size(), shape.getLandmarkCount()))
        return;
    // A map given in code is stored as given: one with an index out of range would leave the
    // shape unmirrored under a mirrored picture, and the inner regressor's step would come back
    // unmirrored too.
    if (!BV_CHECK_MSG(isMirrorMap(f.mirrorIndices), Diagnostics::Levels::REPORT,
                      "the mirror map is not its own inverse"))
        return;
    Polymorphic<ImageDecorator> source(image);
    // Pixel centres run from 0 to width - 1, so a width of 640 gives 319.5, and x becomes 639 - x:
    // column 0 and column 639 trade places.
    float centre = static_cast<float>(source->width() - 1) * 0.5f;
    AffineTransform2D<float> flip{2 * centre, 0, -1, 0, 0, 1};
    AffineTransformImageDecorator mirrored(image, flip, source->height(), source->width());
    Shape2D work = shape;
    ShapeUtils::reflect2D(work, centre, f.mirrorIndices);
    Polymorphic<ShapeRegressor> inner(f.inner);
    inner->process(mirrored, work, context);
    Shape2D result = reference_cast<Shape2D>(work);
    if (result.isNone())
        return;
    // The second reflection uses the same map, which fits only a result with as many landmarks as
    // the map has entries.
    if (!BV_CHECK_MSG(result.getLandmarkCount() == shape.getLandmarkCount(), Diagnostics::Levels::REPORT,
                      "the mirrored regressor's inner regressor changed the layout"))
        return;
    ShapeUtils::reflect2D(result, centre, f.mirrorIndices);
    // The caller's shape is assigned only here, after the checks on the result.
    static_cast<Object&>(base) = result;
}

void MirroredRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    MirroredFields const& f = fieldsOf(*this);
    IO::writeVarint(stream, 0);
    formatter.serialize(stream, f.inner);
    IO::writeVarint(stream, f.mirrorIndices.size());
    stream.writeBuffer(f.mirrorIndices.data(), sizeof(int), f.mirrorIndices.size());
}

bool MirroredRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    MirroredFields& f = fieldsOf(*this);
    std::uint64_t version = 0, count = 0;
    if (!IO::readVarint(stream, version))
        return false;
    f.inner = object_cast<ShapeRegressor>(formatter.deserialize(stream));
    // The count is bounded before readBlock is asked for that many entries.
    if (formatter.hasLastError() || !IO::readVarint(stream, count) || count > MAX_INDICES)
        return false;
    std::vector<int> indices;
    if (!Math::PayloadReading::readBlock(stream, indices, count))
        return false;
    if (!BV_CHECK_MSG(isMirrorMap(indices), Diagnostics::Levels::REPORT, "the mirror map is not its own inverse"))
        return false;
    // The stored map is replaced only once the whole block has been read and has passed the check.
    f.mirrorIndices = std::move(indices);
    return true;
}

}  // namespace BV
