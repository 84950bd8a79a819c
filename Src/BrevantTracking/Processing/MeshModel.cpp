/*
 * Evaluates a linear mesh in two steps: an operator turns the unit weights into the coordinates of
 * its own landmarks, then the topology's duplicated vertices are copied from those. A model gets
 * its members from the builder's build() or from onDeserialized. Both run topologyFits first, and
 * evaluate and evaluateAt index the duplicates on the strength of that check.
 */
#include "Src/BrevantTracking/Processing/MeshModel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/MeshPayload.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

namespace {

Detail::MeshModelFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<Detail::MeshModelFields>(object);
}

// The operator maps the unit weights to the L vertices; the topology indexes within them.
bool topologyFits(ObjectFields<MeshModel> const& f) {
    // Counted in 64 bits, since an int sum or product could overflow before the test. Dimension 3
    // with 100 landmarks and 4 duplicates gives 104 vertices and 312 coordinates; the limit keeps
    // that product within the int of getCoordinateCount.
    auto vertices =
        static_cast<long long>(f.landmarkCount) + static_cast<long long>(f.topology.getDuplicatedVertices().size());
    if (f.dimension < 0 || f.landmarkCount < 0 || f.dimension * vertices > INT32_MAX)
        return false;
    // The operator yields the model's own landmarks alone, so in that example its output is 300,
    // not 312. Of the two unit counts only the sum is compared here.
    if (!f.op.isNone() &&
        (static_cast<long long>(f.op->outputDimension()) != static_cast<long long>(f.dimension) * f.landmarkCount ||
         static_cast<long long>(f.op->inputDimension()) !=
             static_cast<long long>(f.expressionUnitCount) + f.identityUnitCount))
        return false;
    return f.topology.hasValidSeparators() && f.topology.fitsModel(f.landmarkCount);
}

}  // namespace

MeshModel::MeshModel() {
    Detail::ObjectDetails::emplaceFields<Detail::MeshModelFields>(*this);
    Detail::ObjectDetails::setClass<MeshModel>(*this);
}

int MeshModel::getDimension() const { return fieldsOf(*this).dimension; }
int MeshModel::getExpressionUnitCount() const { return fieldsOf(*this).expressionUnitCount; }
int MeshModel::getIdentityUnitCount() const { return fieldsOf(*this).identityUnitCount; }
int MeshModel::getUnitCount() const { return getExpressionUnitCount() + getIdentityUnitCount(); }
int MeshModel::getLandmarkCount() const {
    auto const& f = fieldsOf(*this);
    return f.landmarkCount + static_cast<int>(f.topology.getDuplicatedVertices().size());
}
int MeshModel::getCoordinateCount() const { return getDimension() * getLandmarkCount(); }
Polymorphic<Math::Operator<float>> const& MeshModel::getOperator() const { return fieldsOf(*this).op; }
MeshTopology const& MeshModel::getTopology() const { return fieldsOf(*this).topology; }
std::span<String const> MeshModel::getExpressionNames() const { return fieldsOf(*this).expressionNames; }

void MeshModel::evaluate(std::span<float const> weights, std::span<float> coordinates) const {
    auto const& f = fieldsOf(*this);
    auto count = static_cast<std::size_t>(getCoordinateCount());
    if (coordinates.size() < count)
        throw std::invalid_argument("BV::MeshModel: coordinates shorter than the mesh");
    // The operator is handed exactly its own part of the output; floats past the mesh's
    // coordinates stay as they were.
    auto own = static_cast<std::size_t>(f.dimension) * static_cast<std::size_t>(f.landmarkCount);
    if (f.op.isNone())
        std::fill_n(coordinates.begin(), own, 0.0f);
    else
        f.op->evaluate(weights, coordinates.first(own));
    auto dim = static_cast<std::size_t>(f.dimension);
    // Must follow the operator, whose results it copies. With dimension 3, 100 landmarks and a
    // first duplicate of 7, floats 21 to 23 go to 300 to 302. Each source lies below
    // landmarkCount, so no copy depends on another.
    std::span<int const> duplicated = f.topology.getDuplicatedVertices();
    for (std::size_t i = 0; i < duplicated.size(); ++i)
        std::copy_n(coordinates.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(duplicated[i]) * dim),
                    dim, coordinates.begin() + static_cast<std::ptrdiff_t>(own + i * dim));
}

void MeshModel::evaluateAt(int vertex, std::span<float const> weights, std::span<float> coordinates) const {
    auto const& f = fieldsOf(*this);
    if (vertex < 0 || vertex >= getLandmarkCount())
        throw std::invalid_argument("BV::MeshModel: vertex out of range");
    // A duplicate has no output of its own in the operator, so it is traced back to its source: in
    // the same example vertex 100 becomes 7 and the range starts at coordinate 21.
    if (vertex >= f.landmarkCount)
        vertex = f.topology.getDuplicatedVertices()[static_cast<std::size_t>(vertex - f.landmarkCount)];
    if (f.op.isNone()) {
        // The caller's whole span is zeroed, whatever its length.
        std::fill(coordinates.begin(), coordinates.end(), 0.0f);
        return;
    }
    f.op->evaluateSubrange(weights, coordinates, vertex * f.dimension);
}

// The order of the writes is the format: onDeserialized reads in the same order, so the two change
// together.
void MeshModel::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    auto const& f = fieldsOf(*this);
    IO::writeVarint(stream, 0);
    // Sign-extended to 64 bits; the reader keeps the low 32, which gives a negative count back
    // unchanged.
    for (int count : {f.dimension, f.landmarkCount, f.expressionUnitCount, f.identityUnitCount})
        IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(count)));
    formatter.serialize(stream, *f.op);
    Detail::writeNames(stream, f.expressionNames);
    formatter.serialize(stream, f.topology);
}

bool MeshModel::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    auto& f = fieldsOf(*this);
    std::uint64_t version = 0;
    bool ok = IO::readVarint(stream, version);
    int* counts[] = {&f.dimension, &f.landmarkCount, &f.expressionUnitCount, &f.identityUnitCount};
    for (int* count : counts) {
        std::uint64_t value = 0;
        ok = ok && IO::readVarint(stream, value);
        *count = static_cast<int>(static_cast<std::uint32_t>(value));
    }
    if (ok) {
        Object op = formatter.deserialize(stream);
        ok = !formatter.hasLastError();
        f.op = Polymorphic<Math::Operator<float>>(op);
    }
    ok = Detail::readNames(stream, f.expressionNames, true) && ok;
    if (!ok)
        return false;
    // topologyFits sees only the sum of the unit counts: 5 and -2 would pass for an operator with
    // 3 inputs, so each sign is tested here.
    if (f.dimension < 0 || f.landmarkCount < 0 || f.expressionUnitCount < 0 || f.identityUnitCount < 0)
        return false;
    f.topology = object_cast<MeshTopology>(formatter.deserialize(stream));
    // Evaluation and the faces index by these; a model they do not fit is refused.
    return !formatter.hasLastError() && topologyFits(f);
}

// The builder holds the same members, to copy into what it builds.
template <>
struct ObjectFields<MeshModelBuilder> : ObjectFields<MeshModel> {};

namespace {
using BuilderFields = Detail::VirtualObjectFields<MeshModelBuilder>;
// A builder's fields are a type of their own, so fieldsOf does not suit it. Both accessors lead to
// the same base struct, which lets members be assigned from one to the other.
ObjectFields<MeshModel>& builderOf(Object const& object) {
    return Detail::ObjectDetails::fields<BuilderFields>(object);
}
}  // namespace

MeshModelBuilder::MeshModelBuilder() : MeshModelBuilder(0, 0, 0, 0) {}

// Takes the counts as given; build() tests them against the operator and the topology.
MeshModelBuilder::MeshModelBuilder(int dimension, int landmarkCount, int expressionUnitCount, int identityUnitCount) {
    auto& f = Detail::ObjectDetails::emplaceFields<BuilderFields>(*this);
    Detail::ObjectDetails::setClass<MeshModelBuilder>(*this);
    f.dimension = dimension;
    f.landmarkCount = landmarkCount;
    f.expressionUnitCount = expressionUnitCount;
    f.identityUnitCount = identityUnitCount;
}

MeshModelBuilder::MeshModelBuilder(MeshModel const& model) : MeshModelBuilder() { builderOf(*this) = fieldsOf(model); }

void MeshModelBuilder::setOperator(Math::Operator<float> const& op) {
    builderOf(*this).op = Polymorphic<Math::Operator<float>>(op);
}
void MeshModelBuilder::setTopology(MeshTopology const& topology) { builderOf(*this).topology = topology; }
void MeshModelBuilder::setExpressionNames(std::vector<String>&& names) {
    // The exchange leaves the caller's vector empty.
    builderOf(*this).expressionNames = std::exchange(names, {});
}

// Tests before a model is made, then copies the members, so the builder keeps its values and can
// be changed and built again.
Object MeshModelBuilder::build() const {
    auto const& f = builderOf(*this);
    if (!BV_CHECK_MSG(topologyFits(f), Diagnostics::Levels::REPORT, "mesh topology indices beyond the model"))
        return Object(None{});
    MeshModel model;
    static_cast<ObjectFields<MeshModel>&>(fieldsOf(model)) = f;
    return model;
}

}  // namespace BV
