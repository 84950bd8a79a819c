/*
 * Extends a fitted face mesh with skull vertices that follow the face's identity. The first model
 * seen triggers a one-time setup that checks the fit, merges the topologies, evaluates the neutral
 * mesh over a vertex range and binds each skull vertex to nearby range vertices. Each process call
 * then evaluates the same range with the face's identity, derives a stretch per axis from the two
 * bounding boxes and rebuilds the skull vertices from the binding. The setup results live in the
 * object's fields and are reused for later faces, whose models therefore need the same vertex
 * layout as the first.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"
#include "Src/BrevantTracking/RegressorsExtra/internal/SkullInspection.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

namespace {

namespace SkullLimits {
// Counts whose float count (3 per vertex, 4 per transform) would wrap in 64 bits.
inline constexpr std::uint64_t MAX_VERTICES = std::numeric_limits<std::uint64_t>::max() / 3;
// Checked before the count is multiplied, because a wrapped product would make a huge count look
// like a small block.
inline constexpr std::uint64_t MAX_TRANSFORMS = std::numeric_limits<std::uint64_t>::max() / 4;
// A range vertex takes part in the binding when it is nearer than this multiple of the nearest
// distance.
inline constexpr float BINDING_REACH = 1.5f;
}  // namespace SkullLimits

// The payload of version 0 carries no gains, so onDeserialized fills in these.
glm::vec3 const VERSION_0_GAINS{1.0f, 0.5f, 0.7f};

}  // namespace

template <>
struct ObjectFields<SkullRegressor> {
    std::vector<glm::vec3> skullVertices;
    MeshTopology skullTopology;
    std::vector<SimilarityTransform2D<float>> uvTransforms;
    std::int32_t firstVertex = 0;
    std::int32_t vertexCount = 0;
    glm::vec3 gains{0, 0, 0};
    std::once_flag modelInitialized;
    // Set as soon as the setup starts, even if the model is then refused; only usable tells
    // whether it succeeded.
    std::atomic<bool> initialized{false};
    std::atomic<bool> usable{false};
    // The entries of skull vertex j run from bindingOffsets[j] up to but not including
    // bindingOffsets[j + 1] in the two arrays below. The leading 0 makes this hold for the first
    // vertex too.
    std::vector<std::int32_t> bindingOffsets{0};
    // Indices count from the start of the range, so 0 stands for the model's vertex firstVertex.
    std::vector<std::int32_t> bindingVertices;
    std::vector<float> bindingWeights;
    // Neutral positions of the range vertices as x, y, z triples.
    std::vector<float> referenceVertices;
    // The three minima come first, then the three maxima. They start inverted, so the first vertex
    // replaces all of them.
    std::array<float, 6> referenceBounds{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
};

namespace {

using SkullFields = Detail::VirtualObjectFields<SkullRegressor>;

SkullFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<SkullFields>(object); }

glm::vec3 vertexAt(std::vector<float> const& coordinates, int k) {
    auto at = static_cast<std::size_t>(3 * k);
    return {coordinates[at], coordinates[at + 1], coordinates[at + 2]};
}

// Why the skull cannot sit on this model, or null.
char const* misfit(SkullFields const& f, MeshModel const& model) {
    if (model.isNone() || model.getOperator().isNone())
        return "the face has no model";
    if (f.uvTransforms.size() < 2)
        return "fewer than two texture transforms";
    int rangeVertices = model.getOperator()->outputDimension() / 3;
    // Subtracting on the right avoids overflow in firstVertex + vertexCount. With 100 model
    // vertices and a count of 30, the highest accepted first vertex is 70.
    if (f.firstVertex < 0 || f.vertexCount < 1 || f.firstVertex > rangeVertices - f.vertexCount)
        return "the vertex range lies outside the model";
    if (f.skullTopology.isNone())
        return "the skull has no topology";
    // Skull faces are numbered in the combined mesh, face vertices first and skull vertices after
    // them, so they may also name face vertices. That is why combineTopology does not shift their
    // indices. The sum is taken in 64 bits so that it cannot overflow an int.
    auto vertices =
        static_cast<std::int64_t>(model.getLandmarkCount()) + static_cast<std::int64_t>(f.skullVertices.size());
    for (int index : f.skullTopology.getMeshFaces(-1))
        if (index < 0 || index >= vertices)
            return "a skull face names a vertex that does not exist";
    return nullptr;
}

// Evaluates only the range rather than the whole mesh. The operator counts in floats, hence the
// factor 3 on both the buffer size and the start; entry 0 of the result belongs to vertex
// firstVertex.
std::vector<float> evaluateRange(SkullFields const& f, MeshModel const& model, std::span<float const> weights) {
    std::vector<float> mesh(static_cast<std::size_t>(3 * f.vertexCount));
    model.getOperator()->evaluateSubrange(weights, mesh, 3 * f.firstVertex);
    return mesh;
}

// Puts the face's data ahead of the skull's, matching the vertex order of the output. It
// overwrites the skull topology it reads, so it must run only once, and it needs the two
// transforms that misfit has checked for.
void combineTopology(SkullFields& f, MeshModel const& model) {
    MeshTopology const& face = model.getTopology();
    MeshTopologyBuilder builder(f.skullTopology);
    std::span<int const> faceIndices = face.getMeshFaces(-1);
    builder.meshFaces().insert(builder.meshFaces().begin(), faceIndices.begin(), faceIndices.end());

    std::vector<Point<float>> uvs(face.getUVs().begin(), face.getUVs().end());
    // Texture coordinates before the split use the first transform and the rest the second. With
    // 100 landmarks of which 10 are duplicates, entries 0 to 89 take transform 0 and those from 90
    // on transform 1.
    auto split = static_cast<std::size_t>(
        std::max(0, model.getLandmarkCount() - static_cast<int>(face.getDuplicatedVertices().size())));
    for (std::size_t i = 0; i < uvs.size(); ++i) {
        SimilarityTransform2D<float> const& t = f.uvTransforms[i < split ? 0 : 1];
        uvs[i] = t(uvs[i]);
    }
    builder.uvs().insert(builder.uvs().begin(), uvs.begin(), uvs.end());

    std::span<String const> names = face.getPartNames();
    builder.partNames().insert(builder.partNames().begin(), names.begin(), names.end());

    // The skull's face indices now start after the face's, so its part boundaries move by that
    // many indices.
    auto faceIndexCount = static_cast<int>(faceIndices.size());
    for (int& separator : builder.partFacesSeparators())
        separator += faceIndexCount;
    // The face's last boundary is dropped because the skull's shifted first one takes its place.
    // For 60 face indices, separators 0, 30, 60 and skull separators 0, 12 become 0, 30, 60, 72.
    std::span<int const> faceSeparators = face.getPartFacesSeparators();
    if (!faceSeparators.empty())
        builder.partFacesSeparators().insert(builder.partFacesSeparators().begin(), faceSeparators.begin(),
                                             faceSeparators.end() - 1);
    f.skullTopology = object_cast<MeshTopology>(builder.build());
}

// Writes the binding as one run of entries per skull vertex. Needs referenceVertices to be filled
// and bindingOffsets to hold only its leading 0.
void bind(SkullFields& f) {
    for (glm::vec3 const& s : f.skullVertices) {
        // Opens the run of this vertex with length zero; the increments below extend its end.
        f.bindingOffsets.push_back(f.bindingOffsets.back());
        std::vector<float> distances(static_cast<std::size_t>(f.vertexCount));
        float nearest = FLT_MAX;
        for (int k = 0; k < f.vertexCount; ++k) {
            glm::vec3 d = s - vertexAt(f.referenceVertices, k);
            distances[static_cast<std::size_t>(k)] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            nearest = std::min(nearest, distances[static_cast<std::size_t>(k)]);
        }
        // A skull vertex on a range vertex (nearest 0) binds to it: nothing is nearer
        // than 1.5 × 0, but the coinciding vertex is as near as the nearest.
        std::vector<float> w(distances.size(), 0.0f);
        float total = 0;
        for (std::size_t k = 0; k < distances.size(); ++k)
            if (distances[k] < SkullLimits::BINDING_REACH * nearest || distances[k] == nearest) {
                // Nearer vertices weigh more. For distances 2, 2.5 and 3 the reach is 3, which is
                // exclusive, so the first two bind with about 0.135 and 0.082, or 0.62 and 0.38
                // once divided by their total.
                w[k] = std::exp(-distances[k]);
                total += w[k];
            }
        for (std::size_t k = 0; k < w.size(); ++k)
            if (w[k] > 0) {
                f.bindingVertices.push_back(static_cast<std::int32_t>(k));
                // Dividing by the total makes the weights of a vertex add up to 1, on which the
                // weighted mean in process relies.
                f.bindingWeights.push_back(w[k] / total);
                ++f.bindingOffsets.back();
            }
    }
}

// The order matters: misfit guards the indexing in the later steps, the neutral mesh must exist
// before bind measures distances to it, and usable is set last, so a refusal on the way leaves the
// regressor unusable.
void initializeSkull(SkullFields& f, MeshModel const& model) {
    f.initialized = true;
    char const* why = misfit(f, model);
    if (!BV_CHECK_MSG(why == nullptr, Diagnostics::Levels::REPORT, "the skull does not fit the face model: %s", why))
        return;
    combineTopology(f, model);
    if (!BV_CHECK_MSG(!f.skullTopology.isNone(), Diagnostics::Levels::REPORT, "the combined topology is not valid"))
        return;
    // All unit weights at 0 give the neutral mesh.
    std::vector<float> neutral(static_cast<std::size_t>(model.getUnitCount()), 0.0f);
    f.referenceVertices = evaluateRange(f, model, neutral);
    bind(f);
    for (int k = 0; k < f.vertexCount; ++k) {
        glm::vec3 v = vertexAt(f.referenceVertices, k);
        for (int axis = 0; axis < 3; ++axis) {
            f.referenceBounds[static_cast<std::size_t>(axis)] =
                std::min(f.referenceBounds[static_cast<std::size_t>(axis)], v[axis]);
            f.referenceBounds[static_cast<std::size_t>(axis + 3)] =
                std::max(f.referenceBounds[static_cast<std::size_t>(axis + 3)], v[axis]);
        }
    }
    f.usable = true;
}

void writeSigned(IO::BinaryStream& stream, std::int32_t value) {
    // Widening through a signed 64-bit type keeps the sign bits, so -1 is written as a varint with
    // all 64 bits set.
    IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

bool readSigned(IO::BinaryStream& stream, std::int32_t& value) {
    std::uint64_t v = 0;
    if (!IO::readVarint(stream, v))
        return false;
    // Keeping the low 32 bits undoes the sign extension of writeSigned, so -1 comes back as -1.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

}  // namespace

SkullRegressor::SkullRegressor() {
    Detail::ObjectDetails::emplaceFields<SkullFields>(*this);
    Detail::ObjectDetails::setClass<SkullRegressor>(*this);
}

SkullRegressor::SkullRegressor(std::span<glm::vec3 const> skullVertices, MeshTopology const& skullTopology,
                               std::span<SimilarityTransform2D<float> const> uvTransforms, int firstVertex,
                               int vertexCount, glm::vec3 gains)
    : SkullRegressor() {
    SkullFields& f = fieldsOf(*this);
    f.skullVertices.assign(skullVertices.begin(), skullVertices.end());
    f.skullTopology = skullTopology;
    f.uvTransforms.assign(uvTransforms.begin(), uvTransforms.end());
    f.firstVertex = firstVertex;
    f.vertexCount = vertexCount;
    f.gains = gains;
}

// Const because process calls it, though it fills the fields. Concurrent first callers wait until
// the setup has finished, and models passed later are ignored.
void SkullRegressor::initializeModel(MeshModel const& model) const {
    SkullFields& f = fieldsOf(*this);
    std::call_once(f.modelInitialized, [&] { initializeSkull(f, model); });
}

std::span<glm::vec3 const> SkullRegressor::getSkullVertices() const { return fieldsOf(*this).skullVertices; }
MeshTopology const& SkullRegressor::getSkullTopology() const { return fieldsOf(*this).skullTopology; }
bool SkullInspection::isModelInitialized(SkullRegressor const& skull) { return fieldsOf(skull).initialized; }
glm::vec3 SkullInspection::gains(SkullRegressor const& skull) { return fieldsOf(skull).gains; }
int SkullInspection::firstVertex(SkullRegressor const& skull) { return fieldsOf(skull).firstVertex; }
int SkullInspection::vertexCount(SkullRegressor const& skull) { return fieldsOf(skull).vertexCount; }
std::span<SimilarityTransform2D<float> const> SkullInspection::uvTransforms(SkullRegressor const& skull) {
    return fieldsOf(skull).uvTransforms;
}

std::span<int const> SkullInspection::bindingVertices(SkullRegressor const& skull, int j) {
    SkullFields const& f = fieldsOf(skull);
    // Before the setup the offsets hold only the leading 0, so any j gives an empty span, as does
    // one past the last skull vertex.
    if (j < 0 || static_cast<std::size_t>(j) + 1 >= f.bindingOffsets.size())
        return {};
    auto from = static_cast<std::size_t>(f.bindingOffsets[static_cast<std::size_t>(j)]);
    auto to = static_cast<std::size_t>(f.bindingOffsets[static_cast<std::size_t>(j) + 1]);
    return std::span<int const>(f.bindingVertices).subspan(from, to - from);
}

std::span<float const> SkullInspection::bindingWeights(SkullRegressor const& skull, int j) {
    SkullFields const& f = fieldsOf(skull);
    if (j < 0 || static_cast<std::size_t>(j) + 1 >= f.bindingOffsets.size())
        return {};
    auto from = static_cast<std::size_t>(f.bindingOffsets[static_cast<std::size_t>(j)]);
    auto to = static_cast<std::size_t>(f.bindingOffsets[static_cast<std::size_t>(j) + 1]);
    return std::span<float const>(f.bindingWeights).subspan(from, to - from);
}

// Only the list form is overridden here; the single-shape form is the inherited one, which leaves
// its shape as it is.
List<ShapeBase> SkullRegressor::process(ImageDecorator const&, List<ShapeBase> const& shapes,
                                        ShapeRegressionContext&) const {
    if (shapes.empty() || !isInstance<Shape3D>(shapes[0]))
        throw std::invalid_argument("BV::SkullRegressor: the first shape is not a BV::Shape3D");
    Shape3D face = object_cast<Shape3D>(shapes[0]);
    MeshModel const& model = face.getModel();
    if (model.isNone())
        throw std::invalid_argument("BV::SkullRegressor: the face has no model");
    initializeModel(model);
    SkullFields const& f = fieldsOf(*this);
    if (!f.usable)
        throw std::invalid_argument("BV::SkullRegressor: the skull does not fit the face model");

    // Identity only: the expression weights stay 0.
    std::vector<float> weights(static_cast<std::size_t>(model.getUnitCount()), 0.0f);
    // Identity weights occupy the end of the unit weights, so both sides are aligned at their
    // ends. With 50 units and 20 identity weights, entries 30 to 49 are filled and 0 to 29 stay 0.
    // If there are more identity weights than units, the last ones are used.
    std::span<float const> identity = face.getIdentityWeights();
    std::size_t identityCount = std::min(identity.size(), weights.size());
    std::copy_n(identity.end() - static_cast<std::ptrdiff_t>(identityCount), identityCount,
                weights.end() - static_cast<std::ptrdiff_t>(identityCount));
    std::vector<float> mesh = evaluateRange(f, model, weights);

    glm::vec3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int k = 0; k < f.vertexCount; ++k) {
        glm::vec3 v = vertexAt(mesh, k);
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], v[axis]);
            high[axis] = std::max(high[axis], v[axis]);
        }
    }
    // An axis that cannot be compared keeps the factor 1, which leaves offsets along it unchanged.
    glm::vec3 stretch{1, 1, 1};
    for (int axis = 0; axis < 3; ++axis) {
        float reference =
            f.referenceBounds[static_cast<std::size_t>(axis + 3)] - f.referenceBounds[static_cast<std::size_t>(axis)];
        // A flat neutral axis has no width to compare with.
        if (reference > 0)
            stretch[axis] = 1 + std::tanh(((high[axis] - low[axis]) / reference - 1) * f.gains[axis]);
    }

    int faceCount = face.getLandmarkCount();
    RawShape3D out;
    out.topology() = f.skullTopology;
    out.transform3D() = face.getTransform3D();
    // The count must be set before the span is taken, so that it covers both the face's and the
    // skull's vertices.
    out.setLandmarkCount(faceCount + static_cast<int>(f.skullVertices.size()));
    std::span<glm::vec3> landmarks = out.localLandmarks3D();
    face.computeLocalLandmarks3D(landmarks.first(static_cast<std::size_t>(faceCount)));
    for (std::size_t j = 0; j < f.skullVertices.size(); ++j) {
        // Each bound vertex proposes its moved position plus its stretched neutral offset to the
        // skull vertex, and the weights average the proposals. For a neutral identity the mesh
        // equals the reference and the stretch is 1, so every proposal is the original skull
        // vertex.
        glm::vec3 sum{0, 0, 0};
        for (auto e = static_cast<std::size_t>(f.bindingOffsets[j]);
             e < static_cast<std::size_t>(f.bindingOffsets[j + 1]); ++e) {
            int k = f.bindingVertices[e];
            glm::vec3 offset = f.skullVertices[j] - vertexAt(f.referenceVertices, k);
            sum += f.bindingWeights[e] * (vertexAt(mesh, k) + stretch * offset);
        }
        landmarks[static_cast<std::size_t>(faceCount) + j] = sum;
    }
    List<ShapeBase> result;
    result.add(out);
    return result;
}

// The order of the writes is the format and must match onDeserialized. Vertices, transforms and
// gains go out as raw 4-byte floats, so the memory layout of those types is part of it; the
// transform's members in particular must keep the order in which the reader fills them.
void SkullRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    SkullFields const& f = fieldsOf(*this);
    IO::writeVarint(stream, 1);
    IO::writeVarint(stream, f.skullVertices.size());
    for (glm::vec3 const& v : f.skullVertices)
        stream.writeBuffer(&v, 4, 3);
    formatter.serialize(stream, f.skullTopology);
    IO::writeVarint(stream, f.uvTransforms.size());
    for (SimilarityTransform2D<float> const& t : f.uvTransforms)
        stream.writeBuffer(&t, 4, 4);
    writeSigned(stream, f.firstVertex);
    writeSigned(stream, f.vertexCount);
    stream.writeBuffer(&f.gains, 4, 3);
}

// Fields are replaced as they are read, so a failure part-way leaves the earlier ones with their
// new values.
bool SkullRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    SkullFields& f = fieldsOf(*this);
    std::uint64_t version = 0, count = 0;
    if (!IO::readVarint(stream, version)) {
        f.gains = VERSION_0_GAINS;
        return false;
    }
    // Version 0 has no gains: its fixed ones hold however the rest of the read goes.
    if (version == 0)
        f.gains = VERSION_0_GAINS;
    std::vector<float> coordinates;
    // The count is tested before 3 * count is formed, and short-circuit evaluation keeps a refused
    // count from reaching readBlock.
    if (!IO::readVarint(stream, count) || count > SkullLimits::MAX_VERTICES ||
        !Math::PayloadReading::readBlock(stream, coordinates, 3 * count))
        return false;
    f.skullVertices.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < f.skullVertices.size(); ++i)
        f.skullVertices[i] = vertexAt(coordinates, static_cast<int>(i));
    // A topology that comes out as none is not refused here; misfit rejects it when the model is
    // initialized.
    f.skullTopology = object_cast<MeshTopology>(formatter.deserialize(stream));
    if (formatter.hasLastError())
        return false;
    std::vector<float> transforms;
    if (!IO::readVarint(stream, count) || count > SkullLimits::MAX_TRANSFORMS ||
        !Math::PayloadReading::readBlock(stream, transforms, 4 * count))
        return false;
    f.uvTransforms.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < f.uvTransforms.size(); ++i)
        f.uvTransforms[i] = {transforms[4 * i], transforms[4 * i + 1], transforms[4 * i + 2], transforms[4 * i + 3]};
    if (!readSigned(stream, f.firstVertex) || !readSigned(stream, f.vertexCount))
        return false;
    if (version == 0)
        return true;
    return stream.readBuffer(&f.gains, 4, 3) == 3;
}

}  // namespace BV
