/*
 * Measures how a face moved between two frames of a session and leaves the result in the session's
 * ShapeMotionInfo; the shape itself is only read. Each measured frame samples a patch around a
 * weighted landmark centre and compares it with the descriptor kept from before, first for shift
 * and then, if a log-polar descriptor is held, for rotation. The new descriptors then replace the
 * old ones, so frames must arrive in order. Model settings live in the object's fields, per-stream
 * data in the session.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Motion/MotionRegressor.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeMotionInfo.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

namespace {

using Descriptor = PhaseCorrelationSparseFlow::Descriptor;

}  // namespace

template <>
struct ObjectFields<MotionRegressor> {
    // May be none after reading a model; process then measures nothing.
    PhaseCorrelationSparseFlow opticalFlow;
    // Both diameters are in the face's local units, since process multiplies them by the
    // transform's a and b. With a = 30, b = 40 and a diameter of 2, the patch transform gets (60,
    // 80), of length 100.
    float cartesianDiameter = 0;
    float logPolarDiameter = 0;
    // Parallel to landmarkWeights: entry i of one belongs to entry i of the other.
    std::vector<int> landmarkIndices;
    std::vector<float> landmarkWeights;
};

namespace {

using MotionFields = Detail::VirtualObjectFields<MotionRegressor>;

// The last descriptors of one session; a fresh one has no data.
struct SessionState {
    Descriptor cartesianDescriptor;
    Descriptor logPolarDescriptor;
};

MotionFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<MotionFields>(object); }

}  // namespace

MotionRegressor::MotionRegressor() {
    Detail::ObjectDetails::emplaceFields<MotionFields>(*this);
    Detail::ObjectDetails::setClass<MotionRegressor>(*this);
}

PhaseCorrelationSparseFlow const& MotionRegressor::getOpticalFlow() const { return fieldsOf(*this).opticalFlow; }
void MotionRegressor::setOpticalFlow(PhaseCorrelationSparseFlow const& flow) { fieldsOf(*this).opticalFlow = flow; }
void MotionRegressor::setCartesianDiameter(float diameter) { fieldsOf(*this).cartesianDiameter = diameter; }
void MotionRegressor::setLogPolarDiameter(float diameter) { fieldsOf(*this).logPolarDiameter = diameter; }
// Range checks wait for process, where the shape's landmark count is known.
void MotionRegressor::setLandmarkIndices(std::vector<int> const& indices) { fieldsOf(*this).landmarkIndices = indices; }

// Stores weights divided by their sum, so {1, 3} becomes {0.25, 0.75} and the centre is a true
// weighted mean. An empty list is accepted.
void MotionRegressor::setLandmarkWeights(std::vector<float> const& weights) {
    float sum = 0;
    for (float w : weights)
        sum += w;
    if (!weights.empty() && (sum == 0 || !std::isfinite(sum)))
        throw std::invalid_argument("BV::MotionRegressor: landmark weights add up to 0 or overflow");
    std::vector<float> normalized(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i)
        normalized[i] = weights[i] / sum;
    fieldsOf(*this).landmarkWeights = std::move(normalized);
}

void MotionRegressor::process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const {
    // Without a session there is nowhere to keep descriptors or put the result, so this returns
    // before any check can throw.
    if (!context.session)
        return;
    MotionFields const& f = fieldsOf(*this);
    if (!isInstance<Shape2D>(shape))
        throw std::invalid_argument("BV::MotionRegressor: the shape is not a BV::Shape2D");
    Shape2D face = object_cast<Shape2D>(shape);
    // The two lists are set separately, so their agreement can only be checked on use; the loop
    // below indexes both with one counter.
    if (f.landmarkWeights.size() != f.landmarkIndices.size())
        throw std::invalid_argument("BV::MotionRegressor: " + std::to_string(f.landmarkIndices.size()) +
                                    " landmark indices but " + std::to_string(f.landmarkWeights.size()) + " weights");
    int landmarkCount = face.getLandmarkCount();
    for (int index : f.landmarkIndices)
        if (index < 0 || index >= landmarkCount)
            throw std::invalid_argument("BV::MotionRegressor: landmark " + std::to_string(index) +
                                        " is not in a shape of " + std::to_string(landmarkCount));

    // Keyed by this regressor's identity. The early returns below leave the descriptors alone, so
    // the next measured frame is compared with the last one that was measured.
    SessionState& state = context.session->getOrCreateState<SessionState>(identity());
    SimilarityTransform2D<float> const& basis = face.getTransform2D();
    float a = basis.a;
    float b = basis.b;
    if (std::isnan(a) || std::isnan(b))
        return;
    Point<float> centre{0, 0};
    for (std::size_t i = 0; i < f.landmarkIndices.size(); ++i) {
        Point<float> l = face.getLandmark2D(f.landmarkIndices[i]);
        centre.x += f.landmarkWeights[i] * l.x;
        centre.y += f.landmarkWeights[i] * l.y;
    }
    ShapeMotionInfo& motion = ShapeMotionInfo::getOrCreate(*context.session);
    // Cleared before the centre and flow checks, so a frame that stops there, or the first one
    // with nothing to compare, does not keep an older motion.
    motion.reset();
    // A model read without a flow record measures nothing, like a flow of size 0.
    if (std::isnan(centre.x) || std::isnan(centre.y) || f.opticalFlow.isNone())
        return;

    PhaseCorrelationSparseFlow const& flow = f.opticalFlow;
    Descriptor current = flow.at({a * f.cartesianDiameter, b * f.cartesianDiameter, centre.x, centre.y}, image,
                                 CoordinateSystem::Cartesian);
    if (!state.cartesianDescriptor.data.empty()) {
        // Read before the next line, which moves the descriptor away.
        Point<float> previous{state.cartesianDescriptor.transform.tx, state.cartesianDescriptor.transform.ty};
        PhaseCorrelationSparseFlow::FlowEstimate shift = flow.flow(std::move(state.cartesianDescriptor), current);
        // The measured shift corrects the centre given by the landmarks.
        Point<float> moved{current.transform.tx + shift.dx, current.transform.ty + shift.dy};
        float theta = 0;
        if (!state.logPolarDescriptor.data.empty()) {
            SimilarityTransform2D<float> const& last = state.logPolarDescriptor.transform;
            // Sampled with the previous patch's a and b but at the corrected centre, so that what
            // differs between the two patches is the turn of the picture, not of the shape. The dy
            // of a log-polar comparison serves as an angle in radians.
            Descriptor turned = flow.at({last.a, last.b, moved.x, moved.y}, image, CoordinateSystem::LogPolar);
            theta = flow.flow(std::move(state.logPolarDescriptor), turned).dy;
        }
        float c = std::cos(theta);
        float s = std::sin(theta);
        // A rotation by theta plus the translation that carries the previous centre onto the moved
        // one, without any scale. For previous (10, 0), theta = π/2 and moved (12, 5), the rotated
        // centre is (0, 10) and the translation (12, −5).
        motion.motion = {c, s, moved.x - (previous.x * c - previous.y * s),
                         moved.y - (previous.x * s + previous.y * c)};
    }
    // Replaced only after the comparison. The stored centre is the landmarks' own, not the
    // corrected one.
    state.cartesianDescriptor = std::move(current);
    // A diameter of 0 stores no log-polar descriptor; while none is held, theta stays 0 and the
    // motion is a pure translation.
    if (f.logPolarDiameter != 0)
        state.logPolarDescriptor = flow.at({a * f.logPolarDiameter, b * f.logPolarDiameter, centre.x, centre.y}, image,
                                           CoordinateSystem::LogPolar);
}

void MotionRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    MotionFields const& f = fieldsOf(*this);
    std::int32_t version = 1;
    stream.writeBuffer(&version, 4, 1);
    formatter.serialize(stream, f.opticalFlow);
    stream.writeBuffer(&f.cartesianDiameter, 4, 1);
    stream.writeBuffer(&f.logPolarDiameter, 4, 1);
    IO::writeVarint(stream, f.landmarkIndices.size());
    // Indices are sign-extended to 64 bits, and the reader keeps the low 32, so −1 comes back as
    // −1.
    for (int index : f.landmarkIndices)
        IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
    IO::writeVarint(stream, f.landmarkWeights.size());
    stream.writeBuffer(f.landmarkWeights.data(), 4, f.landmarkWeights.size());
}

// The flow and diameters go straight into the fields, whereas indices and weights wait in locals
// until both are read and agree. A false return can therefore leave the former replaced and the
// latter as they were.
bool MotionRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    MotionFields& f = fieldsOf(*this);
    std::int32_t version = 0;
    if (stream.readBuffer(&version, 4, 1) != 1)
        return false;
    f.opticalFlow = object_cast<PhaseCorrelationSparseFlow>(formatter.deserialize(stream));
    if (formatter.hasLastError() || stream.readBuffer(&f.cartesianDiameter, 4, 1) != 1 ||
        stream.readBuffer(&f.logPolarDiameter, 4, 1) != 1)
        return false;
    std::vector<int> indices;
    std::vector<float> weights;
    if (version >= 1) {
        std::uint64_t count = 0;
        if (!IO::readVarint(stream, count))
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t v = 0;
            if (!IO::readVarint(stream, v))
                return false;
            indices.push_back(static_cast<int>(static_cast<std::uint32_t>(v)));
        }
        // The weights carry their own count, which reuses the variable and is compared with the
        // number of indices at the end.
        if (!IO::readVarint(stream, count) || !Math::PayloadReading::readBlock(stream, weights, count))
            return false;
    } else {
        // Below version 1 both lists are a 32-bit count followed by raw values. Negative counts
        // are refused before the cast, which would turn −1 into 2^64 − 1.
        std::int32_t count = 0;
        if (stream.readBuffer(&count, 4, 1) != 1 || count < 0 ||
            !Math::PayloadReading::readBlock(stream, indices, static_cast<std::uint64_t>(count)))
            return false;
        if (stream.readBuffer(&count, 4, 1) != 1 || count < 0 ||
            !Math::PayloadReading::readBlock(stream, weights, static_cast<std::uint64_t>(count)))
            return false;
    }
    // Stored weights are taken as read, not divided by their sum: any sum places a centre.
    if (!BV_CHECK_MSG(weights.size() == indices.size(), Diagnostics::Levels::REPORT,
                      "the landmark weights must match the indices"))
        return false;
    f.landmarkIndices = std::move(indices);
    f.landmarkWeights = std::move(weights);
    return true;
}

}  // namespace BV
