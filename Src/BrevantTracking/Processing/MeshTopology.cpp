/*
 * Keeps the faces of all parts in one flat index list and cuts it into parts by a list of
 * separators. Reading and building both end in hasValidSeparators, which looks at the topology
 * alone. Whether the indices suit a mesh depends on its landmark count, so fitsModel is left for
 * the mesh model to call. The spans handed out point into the object's own vectors and last only
 * as long as those stay unchanged.
 */
#include "Src/BrevantTracking/Processing/MeshTopology.h"

#include <cstdint>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/MeshPayload.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

namespace {
Detail::MeshTopologyFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<Detail::MeshTopologyFields>(object);
}
}  // namespace

MeshTopology::MeshTopology() {
    Detail::ObjectDetails::emplaceFields<Detail::MeshTopologyFields>(*this);
    Detail::ObjectDetails::setClass<MeshTopology>(*this);
}

// A model's topology is the none object until one is set, so the getters answer that case with an
// empty span before they reach for the fields.
std::span<int const> MeshTopology::getDuplicatedVertices() const {
    if (isNone())
        return {};
    return fieldsOf(*this).duplicatedVertices;
}
std::span<int const> MeshTopology::getPartFacesSeparators() const {
    if (isNone())
        return {};
    return fieldsOf(*this).partFacesSeparators;
}
std::span<Point<float> const> MeshTopology::getUVs() const {
    if (isNone())
        return {};
    return fieldsOf(*this).uvs;
}
std::span<String const> MeshTopology::getPartNames() const {
    if (isNone())
        return {};
    return fieldsOf(*this).partNames;
}

std::span<int const> MeshTopology::getMeshFaces(int part) const {
    if (isNone())
        return {};
    auto const& f = fieldsOf(*this);
    if (part == -1)
        return f.meshFaces;
    // The sign is tested first, because the cast would turn a negative part into a huge number.
    // The last separator ends the last part and starts none.
    if (part < 0 || static_cast<std::size_t>(part) + 1 >= f.partFacesSeparators.size())
        return {};
    // Separators {0, 6, 15} give part 0 the indices 0 to 5, two triangles, and part 1 the indices
    // 6 to 14, three triangles.
    auto from = static_cast<std::size_t>(f.partFacesSeparators[static_cast<std::size_t>(part)]);
    auto to = static_cast<std::size_t>(f.partFacesSeparators[static_cast<std::size_t>(part) + 1]);
    // A negative separator has become a huge size_t by now, so one of these two tests catches it
    // too.
    if (from > to || to > f.meshFaces.size())
        return {};
    return std::span<int const>(f.meshFaces).subspan(from, to - from);
}

std::vector<int> MeshTopology::getMeshFaces(std::span<bool const> mask) const {
    std::vector<int> faces;
    // Mask entries past the last part add nothing, and parts past the end of the mask are left
    // out.
    for (std::size_t part = 0; part < mask.size(); ++part)
        if (mask[part]) {
            std::span<int const> some = getMeshFaces(static_cast<int>(part));
            faces.insert(faces.end(), some.begin(), some.end());
        }
    return faces;
}

bool MeshTopology::hasValidSeparators() const {
    if (isNone())
        return true;
    auto const& f = fieldsOf(*this);
    auto const& s = f.partFacesSeparators;
    // The size test comes first: it proves the list is not empty before front() and back() are
    // used. A topology without parts has the separators {0}, so its face list must be empty as
    // well.
    if (s.size() != f.partNames.size() + 1 || s.front() != 0 ||
        static_cast<std::size_t>(s.back()) != f.meshFaces.size())
        return false;
    // Starting from 0 and never falling also rules out negative separators.
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] < s[i - 1])
            return false;
    return true;
}

bool MeshTopology::fitsModel(int landmarks) const {
    if (isNone())
        return true;
    auto const& f = fieldsOf(*this);
    auto vertices = static_cast<std::int64_t>(landmarks) + static_cast<std::int64_t>(f.duplicatedVertices.size());
    // A duplicate must name one of the model's own vertices, since its coordinates are copied from
    // there, while a face may also use the duplicates. With 100 landmarks and 4 duplicates,
    // duplicates go up to 99, faces up to 103, and there are 0 or 104 uvs.
    for (int v : f.duplicatedVertices)
        if (v < 0 || v >= landmarks)
            return false;
    for (int v : f.meshFaces)
        if (v < 0 || v >= vertices)
            return false;
    return f.uvs.empty() || static_cast<std::int64_t>(f.uvs.size()) == vertices;
}

void MeshTopology::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    auto const& f = fieldsOf(*this);
    IO::writeVarint(stream, 0);
    IO::writeIntVectorVarint(stream, f.duplicatedVertices, f.meshFaces);
    IO::writeVarint(stream, f.uvs.size());
    for (Point<float> const& uv : f.uvs) {
        // Goes through a plain array, so the bytes do not depend on how Point is laid out.
        float xy[2] = {uv.x, uv.y};
        stream.writeBuffer(xy, sizeof(float), 2);
    }
    Detail::writeNames(stream, f.partNames);
    // Entry 0 is left out because it is 0 in a valid list, and no count is written: the reader
    // knows it from the part names, which therefore have to come first.
    for (std::size_t i = 1; i <= f.partNames.size() && i < f.partFacesSeparators.size(); ++i)
        IO::writeVarint(stream, static_cast<std::uint64_t>(static_cast<std::int64_t>(f.partFacesSeparators[i])));
}

bool MeshTopology::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    auto& f = fieldsOf(*this);
    std::uint64_t version = 0;
    bool ok = IO::readVarint(stream, version) && IO::readIntVectorVarint(stream, f.duplicatedVertices) &&
              IO::readIntVectorVarint(stream, f.meshFaces);
    if (ok) {
        std::uint64_t count = 0;
        ok = IO::readVarint(stream, count);
        f.uvs.clear();
        // Grows pair by pair, so the count read from the stream reserves no memory by itself.
        for (std::uint64_t i = 0; ok && i < count; ++i) {
            float xy[2];
            ok = stream.readBuffer(xy, sizeof(float), 2) == 2;
            if (ok)
                f.uvs.push_back({xy[0], xy[1]});
        }
    }
    ok = ok && Detail::readNames(stream, f.partNames, false);
    // Done before the failure return, so the list has one entry more than the names even when only
    // some of them were read. Entry 0 keeps the 0 it was created with.
    f.partFacesSeparators.resize(f.partNames.size() + 1, 0);
    if (!ok)
        return false;
    for (std::size_t i = 1; i < f.partFacesSeparators.size(); ++i) {
        std::uint64_t value = 0;
        if (!IO::readVarint(stream, value))
            return false;
        f.partFacesSeparators[i] = static_cast<int>(static_cast<std::uint32_t>(value));
    }
    // Faces of a part are read between its separators.
    return hasValidSeparators();
}

// The builder holds the same members, to copy into what it builds.
template <>
struct ObjectFields<MeshTopologyBuilder> : ObjectFields<MeshTopology> {};

namespace {
using BuilderFields = Detail::VirtualObjectFields<MeshTopologyBuilder>;
ObjectFields<MeshTopology>& builderOf(Object const& object) {
    return Detail::ObjectDetails::fields<BuilderFields>(object);
}
}  // namespace

MeshTopologyBuilder::MeshTopologyBuilder() {
    Detail::ObjectDetails::emplaceFields<BuilderFields>(*this);
    Detail::ObjectDetails::setClass<MeshTopologyBuilder>(*this);
}

MeshTopologyBuilder::MeshTopologyBuilder(MeshTopology const& topology) : MeshTopologyBuilder() {
    // A none topology leaves the builder empty, with the single separator 0.
    if (!topology.isNone())
        builderOf(*this) = fieldsOf(topology);
}

// These accessors give direct access to the builder's vectors for editing in place; nothing is
// tested until build().
std::vector<int>& MeshTopologyBuilder::duplicatedVertices() const { return builderOf(*this).duplicatedVertices; }
std::vector<int>& MeshTopologyBuilder::meshFaces() const { return builderOf(*this).meshFaces; }
std::vector<Point<float>>& MeshTopologyBuilder::uvs() const { return builderOf(*this).uvs; }
std::vector<String>& MeshTopologyBuilder::partNames() const { return builderOf(*this).partNames; }
std::vector<int>& MeshTopologyBuilder::partFacesSeparators() const { return builderOf(*this).partFacesSeparators; }

// Copies first, because the test is a method of the finished topology; a copy that fails is
// dropped and the builder keeps its contents.
Object MeshTopologyBuilder::build() const {
    MeshTopology topology;
    static_cast<ObjectFields<MeshTopology>&>(fieldsOf(topology)) = builderOf(*this);
    if (!BV_CHECK_MSG(topology.hasValidSeparators(), Diagnostics::Levels::REPORT, "mesh part separators"))
        return Object(None{});
    return topology;
}

}  // namespace BV
