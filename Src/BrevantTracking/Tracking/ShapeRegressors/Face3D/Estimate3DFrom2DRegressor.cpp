/*
 * Turns a detected 2D face shape into a posed 3D one with a single linear map. process checks the
 * sizes first, fits its own copy of the reference shape to the landmarks, runs the operator on the
 * fitted local coordinates, and replaces the caller's shape in its last statement, so an early
 * return leaves it untouched. The fields sit behind the object handle and are reached through
 * fieldsOf. Storing keeps just the model's unit counts, from which loading builds a model to hold
 * the weights.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/Estimate3DFrom2DRegressor.h"

#include <cmath>
#include <cstdint>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Face3D/internal/Estimate3DFrom2DInspection.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/PoseMath.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

template <>
struct ObjectFields<Estimate3DFrom2DRegressor> {
    // Must stay 32 bits wide, as it is stored and read as four raw bytes. The default lies in the
    // flipped range, so a regressor built in code has its pose passed through flipConvention.
    std::int32_t version = Estimate3DFrom2DVersions::DEFAULT;
    Shape2D referenceShape;
    Shape2DScaleCorrectionFitter fitter;
    std::vector<int> rollLandmarkIndices;
    MeshModel model;
    Math::LinearOperator<float> linearOperator;
};

namespace {

using Estimate3DFields = Detail::VirtualObjectFields<Estimate3DFrom2DRegressor>;
Estimate3DFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<Estimate3DFields>(object); }

MeshModel containerModel(int expressionUnits, int identityUnits) {
    return object_cast<MeshModel>(MeshModelBuilder(3, 1, expressionUnits, identityUnits).build());
}

bool readUnitCount(IO::BinaryStream& stream, int& count) {
    std::uint64_t value = 0;
    // The bound is tested on the 64-bit value, before the cast to int could cut it down: 65536
    // passes, 65537 is refused, and count then keeps its old value.
    if (!IO::readVarint(stream, value) || value > Face3DLimits::MAX_UNITS)
        return false;
    count = static_cast<int>(value);
    return true;
}
}  // namespace

Estimate3DFrom2DRegressor::Estimate3DFrom2DRegressor() {
    Detail::ObjectDetails::emplaceFields<Estimate3DFields>(*this);
    Detail::ObjectDetails::setClass<Estimate3DFrom2DRegressor>(*this);
}

Estimate3DFrom2DRegressor::Estimate3DFrom2DRegressor(Shape2D const& referenceShape,
                                                     Shape2DScaleCorrectionFitter const& fitter,
                                                     std::vector<int> const& rollLandmarkIndices,
                                                     MeshModel const& model,
                                                     Math::LinearOperator<float> const& linearOperator)
    : Estimate3DFrom2DRegressor() {
    // The delegated constructor has already created the fields that fieldsOf returns. Whether the
    // parts fit each other is left to process.
    Estimate3DFields& f = fieldsOf(*this);
    f.referenceShape = referenceShape;
    f.fitter = fitter;
    f.rollLandmarkIndices = rollLandmarkIndices;
    f.model = model;
    f.linearOperator = linearOperator;
}

Math::LinearOperator<float> const& Estimate3DFrom2DRegressor::getOperator() const {
    return fieldsOf(*this).linearOperator;
}
int Estimate3DFrom2DInspection::version(Estimate3DFrom2DRegressor const& regressor) {
    return fieldsOf(regressor).version;
}
void Estimate3DFrom2DInspection::setVersion(Estimate3DFrom2DRegressor& regressor, int version) {
    fieldsOf(regressor).version = version;
}
Shape2D const& Estimate3DFrom2DInspection::referenceShape(Estimate3DFrom2DRegressor const& regressor) {
    return fieldsOf(regressor).referenceShape;
}
MeshModel const& Estimate3DFrom2DInspection::model(Estimate3DFrom2DRegressor const& regressor) {
    return fieldsOf(regressor).model;
}
std::vector<int> const& Estimate3DFrom2DInspection::rollLandmarkIndices(Estimate3DFrom2DRegressor const& regressor) {
    return fieldsOf(regressor).rollLandmarkIndices;
}

std::vector<float> Estimate3DFrom2DRegressor::getOperatorInput(Shape2D const& shape) {
    // The trailing 1 lets a linear map add a constant to each output. Two landmarks give 5 values.
    std::vector<float> input = shape.getLocalCoordinates();
    input.push_back(1.0f);
    return input;
}

void Estimate3DFrom2DRegressor::process(ImageDecorator const& image, ShapeBase& base, ShapeRegressionContext&) const {
    Estimate3DFields const& f = fieldsOf(*this);
    Shape2D input = reference_cast<Shape2D>(base);
    if (input.isNone())
        return;
    if (!BV_CHECK_MSG(!f.referenceShape.isNone(), Diagnostics::Levels::REPORT,
                      "the 3D-from-2D regressor has no reference shape"))
        return;
    int m = f.referenceShape.getLandmarkCount();
    std::vector<Point<float>> landmarks = input.getLandmarks2D();
    // Extra landmarks are accepted; the fit takes the first m.
    if (!BV_CHECK_MSG(landmarks.size() >= static_cast<std::size_t>(m), Diagnostics::Levels::REPORT,
                      "a shape of %zu landmarks for a reference of %d", landmarks.size(), m))
        return;
    int units = f.model.isNone() ? 0 : f.model.getUnitCount();
    Math::LinearOperator<float> const& op = f.linearOperator;
    // With 68 landmarks and 50 units the operator must take 137 values and give 55. The offsets
    // into out below rest on this check.
    if (!BV_CHECK_MSG(!op.isNone() && op.inputDimension() == 2 * m + 1 && op.outputDimension() == units + 5,
                      Diagnostics::Levels::REPORT, "an operator of %d inputs and %d outputs for %d landmarks, %d units",
                      op.isNone() ? 0 : op.inputDimension(), op.isNone() ? 0 : op.outputDimension(), m, units))
        return;

    // The fit detaches the handle, so the stored reference never changes.
    Shape2D fitted = f.referenceShape;
    ShapeBase& fittedBase = fitted;
    std::span<Point<float> const> targets(landmarks.data(), static_cast<std::size_t>(m));
    if (f.fitter.isNone())
        Shape2DFitter().fit(fittedBase, targets, image);
    else
        f.fitter.fit(fittedBase, targets, image);
    std::vector<float> in = getOperatorInput(fitted);
    std::vector<float> out(static_cast<std::size_t>(op.outputDimension()), 0.0f);
    op.evaluate(in, out);

    SimilarityTransform2D<float> const& t = fitted.getTransform2D();
    Shape3D result;
    // The model decides how many weights the shape has, so it is set before they are written.
    // Without a model units is 0 and nothing is copied.
    result.setModel(f.model);
    std::span<float> weights = result.modelUnitWeights();
    std::copy(out.begin(), out.begin() + units, weights.begin());

    auto n = static_cast<std::size_t>(units);
    // The rotation the fit has already found in the image plane. expandSimilarity(t) brings it in
    // again below, so only the difference goes into the pose: a roll of 0.30 with 0.25 from the
    // fit leaves 0.05.
    float base2D = std::atan2(t.b, t.a);
    float roll =
        ShapeUtils::estimateRollAngle(f.referenceShape, landmarks.data(), f.rollLandmarkIndices, base2D, out[n]);
    // The pose values follow the weights: with 50 units, out[50] is yaw, out[51] pitch, out[52]
    // and out[53] the translation, and a 0.1 in out[54] gives k = 1.1.
    float yaw = out[n], pitch = out[n + 1], k = out[n + 4] + 1.0f;
    SimilarityTransform3D<float> pose = Face3D::eulerZyx(roll - base2D, yaw, pitch);
    // Scales the 3 by 3 part only. The translation is written afterwards and so is not multiplied
    // by k.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.at(r, c) *= k;
    pose.at(0, 3) = out[n + 2];
    pose.at(1, 3) = out[n + 3];
    pose.at(2, 3) = 0;
    if (f.version <= Estimate3DFrom2DVersions::LAST_FLIPPED)
        Face3D::flipConvention(pose);
    // The operator worked on the reference's local coordinates; composing with the fitted 2D
    // transform carries its pose into the picture.
    result.transform3D() = expandSimilarity(t).compose(pose);
    // Assigned through Object because the handle changes class here, from a 2D to a 3D shape.
    static_cast<Object&>(base) = result;
}

void Estimate3DFrom2DRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    Estimate3DFields const& f = fieldsOf(*this);
    stream.writeBuffer(&f.version, 4, 1);
    formatter.serialize(stream, f.referenceShape);
    formatter.serialize(stream, f.fitter);
    IO::writeVarint(stream, f.rollLandmarkIndices.size());
    for (int index : f.rollLandmarkIndices)
        IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
    // A missing model and one without units both store two zeros, and both come back as a model
    // with no units.
    IO::writeVarint(stream, static_cast<std::uint64_t>(f.model.isNone() ? 0 : f.model.getExpressionUnitCount()));
    IO::writeVarint(stream, static_cast<std::uint64_t>(f.model.isNone() ? 0 : f.model.getIdentityUnitCount()));
    formatter.serialize(stream, f.linearOperator);
}

bool Estimate3DFrom2DRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    Estimate3DFields& f = fieldsOf(*this);
    if (stream.readBuffer(&f.version, 4, 1) != 1)
        return false;
    int expressionUnits = 0, identityUnits = 0;
    bool ok = false;
    // Records are read in the order onSerialized wrote them, and a failed one stops the reads that
    // follow.
    f.referenceShape = object_cast<Shape2D>(formatter.deserialize(stream));
    if (!formatter.hasLastError()) {
        f.fitter = object_cast<Shape2DScaleCorrectionFitter>(formatter.deserialize(stream));
        ok = !formatter.hasLastError() && IO::readIntVectorVarint(stream, f.rollLandmarkIndices) &&
             readUnitCount(stream, expressionUnits) && readUnitCount(stream, identityUnits);
    }
    // Rebuilt even after a failed read; a count not read counts as 0.
    f.model = containerModel(expressionUnits, identityUnits);
    if (!ok)
        return false;
    f.linearOperator = object_cast<Math::LinearOperator<float>>(formatter.deserialize(stream));
    if (formatter.hasLastError())
        return false;
    // Each count is at most 65536, so the sum cannot overflow. An absent operator loads without
    // error and is refused by process, which also compares the input count with the landmarks.
    int units = expressionUnits + identityUnits;
    if (!f.linearOperator.isNone() && f.linearOperator.outputDimension() != units + 5) {
        formatter.setLastError(String("The 3D-from-2D operator's outputs are the units and five pose values."));
        return false;
    }
    return true;
}

}  // namespace BV
