#pragma once
// Triangles of a face mesh in named parts, texture coordinates and the duplicated
// vertices a mesh model appends after its own (texture seams).

#include <span>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV {

class MeshTopology;

template <>
struct ObjectFields<MeshTopology> {
    std::vector<int> duplicatedVertices;
    std::vector<int> meshFaces;
    std::vector<Point<float>> uvs;
    std::vector<String> partNames;
    // P + 1 offsets into meshFaces, counted in indices; entry P is the face list's length.
    std::vector<int> partFacesSeparators{0};
};

namespace Detail {
using MeshTopologyFields = VirtualObjectFields<MeshTopology>;
}  // namespace Detail

class MeshTopology : public Object {
    BV_OBJECT_HANDLE(MeshTopology, Object)

public:
    MeshTopology();
    std::span<int const> getDuplicatedVertices() const;
    std::span<int const> getPartFacesSeparators() const;
    std::span<Point<float> const> getUVs() const;
    std::span<String const> getPartNames() const;
    // Part -1: every index; a part out of range gives none.
    std::span<int const> getMeshFaces(int part) const;
    // The faces of every part whose mask entry is true, in part order.
    std::vector<int> getMeshFaces(std::span<bool const> mask) const;
    // Separators from 0, never decreasing, ending at the face count, one per part + 1.
    bool hasValidSeparators() const;
    // Duplicates below `landmarks`, faces below landmarks + D, uvs none or one per vertex.
    bool fitsModel(int landmarks) const;

    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

class MeshTopologyBuilder : public Builder {
    BV_OBJECT_HANDLE(MeshTopologyBuilder, Builder)

public:
    MeshTopologyBuilder();
    explicit MeshTopologyBuilder(MeshTopology const& topology);
    std::vector<int>& duplicatedVertices() const;
    std::vector<int>& meshFaces() const;
    std::vector<Point<float>>& uvs() const;
    std::vector<String>& partNames() const;
    std::vector<int>& partFacesSeparators() const;
    // The none object, after a report, when the separators do not fit the faces.
    Object build() const override;
};

}  // namespace BV
