/*
 * Turns an indexed mesh, whose corners name position, texture coordinate and normal separately,
 * into vertices that share a single index. The constructor sets up one dynamic mesh, a provider
 * around it and a render mesh around the provider. Each build refills that same dynamic mesh and
 * returns the same render mesh, so whoever holds it needs no new pointer. Parameters set from
 * script are only stored here, and the base buildMesh reads none of them. The remaining code
 * prints the parameters as text and binds them to script.
 */
#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"

#include <cmath>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Text/Primitives/Extrude.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/Resources/DynamicMeshRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr float MIN_PRECISION = 0.001f;
constexpr const char* INVALID_MESH = "ExtrudedMeshBuilder: Extruded mesh is not valid.";

// The numbers are those bindScript registers under HoleMode and must change with them. Switching
// on the integer lets a value outside the enumeration, such as 3, reach the default text.
const char* holeModeName(ExtrudeParameters::HoleMode mode) {
    switch (static_cast<int32_t>(mode)) {
        case 0: return "Full";
        case 1: return "HolesOnly";
        case 2: return "NoHoles";
        default: return "Undefined HoleMode";
    }
}

const char* flag(bool value) { return value ? "true" : "false"; }
// Rounds to the single precision that the getters return, so toString prints what a script would
// read: 16777217 comes out as 16777216.
double asFloat(double value) { return static_cast<double>(static_cast<float>(value)); }
}  // namespace

ExtrudedMeshBuilder::ExtrudedMeshBuilder() {
    VertexLayout layout;
    // The attributes stand in the order in which buildRenderMeshFromOBJMesh writes its floats: 3
    // for position, 3 for normal, 4 for tangent and 2 for texture, 12 per vertex. Change both
    // together.
    layout.addAttribute(defaultPositionAttribute());
    layout.addAttribute(defaultNormalAttribute());
    layout.addAttribute(defaultTangentAttribute());
    layout.addAttribute(defaultTexture0Attribute());
    layout.calculateVertexSize();
    dynamicMesh_ = std::make_shared<DynamicMesh>();
    dynamicMesh_->setLayout(layout);
    dynamicMesh_->setTopology(Topology::Triangles);
    // Must agree with the uint16_t indices that a build appends and with MAX_VERTICES.
    dynamicMesh_->setIndexType(IndexType::UInt16);
    provider_ = std::make_shared<Resources::DynamicMeshRenderObjectProvider>(nullptr, dynamicMesh_);
    renderMesh_ = std::make_shared<RenderMesh>(nullptr, provider_);
}

ExtrudedMeshBuilder::~ExtrudedMeshBuilder() = default;

bool ExtrudedMeshBuilder::isOfType(std::string_view name) const {
    return name == "ExtrudedMeshBuilder" || ScriptObject::isOfType(name);
}

std::shared_ptr<RenderMesh> ExtrudedMeshBuilder::buildMesh() { return renderMesh_; }

std::shared_ptr<RenderMesh> ExtrudedMeshBuilder::buildRenderMeshFromOBJMesh(const OBJMesh& mesh) {
    struct Made {
        int32_t normal;
        int32_t texture;
        uint16_t number;
    };
    // One list per position, holding the vertices already made from it, so a corner is compared
    // only with those that share its position. Equality goes by index: two normals with equal
    // values but different indices still make two vertices.
    std::vector<std::vector<Made>> made(mesh.positions.size());
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    indices.reserve(mesh.faces.size() * 3);
    std::size_t count = 0;
    const auto inRange = [](int32_t index, std::size_t size) {
        return index >= 0 && static_cast<std::size_t>(index) < size;
    };
    // Two triangles with the corners (0,0,0) (1,1,0) (2,2,0) and (2,2,0) (1,1,0) (3,3,0) give 4
    // vertices and the indices 0 1 2 2 1 3.
    for (const OBJMesh::Face& face : mesh.faces) {
        for (const OBJMesh::Corner& corner : face) {
            const int32_t p = corner[0], t = corner[1], n = corner[2];
            // Tangents are looked up by the normal's index, so n must fit both arrays. Negative
            // indices are refused here too, before the casts below could turn them into huge ones.
            if (!inRange(p, mesh.positions.size()) || !inRange(t, mesh.textureCoordinates.size()) ||
                !inRange(n, mesh.normals.size()) || !inRange(n, mesh.tangents.size()))
                throw Exception(INVALID_MESH);
            auto& list = made[static_cast<std::size_t>(p)];
            // Points into the list, so it must be used before a push_back can move the entries;
            // the reuse branch leaves through continue before that happens.
            const Made* found = nullptr;
            for (const Made& entry : list)
                if (entry.normal == n && entry.texture == t) {
                    found = &entry;
                    break;
                }
            if (found) {
                indices.push_back(found->number);
                continue;
            }
            // 16-bit indices reach no further: refused before anything is appended.
            if (count >= MAX_VERTICES)
                throw Exception(INVALID_MESH);
            // Numbers run from 0 to 65535, so the cast loses nothing. Corners that reuse a vertex
            // don't raise the count, so a mesh may have far more corners than vertices.
            const auto number = static_cast<uint16_t>(count++);
            list.push_back({n, t, number});
            indices.push_back(number);
            const glm::dvec3& position = mesh.positions[static_cast<std::size_t>(p)];
            const glm::dvec3& normal = mesh.normals[static_cast<std::size_t>(n)];
            const glm::vec4& tangent = mesh.tangents[static_cast<std::size_t>(n)];
            const glm::dvec2& uv = mesh.textureCoordinates[static_cast<std::size_t>(t)];
            vertices.insert(
                vertices.end(),
                {static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z),
                 static_cast<float>(normal.x), static_cast<float>(normal.y), static_cast<float>(normal.z), tangent.x,
                 tangent.y, tangent.z, tangent.w, static_cast<float>(uv.x), static_cast<float>(uv.y)});
        }
    }
    // A new build replaces the last one: its indices count from 0 again.
    dynamicMesh_->setLayout(VertexLayout(dynamicMesh_->layout));
    dynamicMesh_->appendVerticesInterleaved(vertices);
    dynamicMesh_->appendIndices(indices);
    dynamicMesh_->updateAABBox();
    // The dynamic mesh already holds the new contents at this point; a failure throws before the
    // provider's updateMesh is called.
    if (!dynamicMesh_->validate())
        throw Exception(INVALID_MESH);
    provider_->updateMesh(dynamicMesh_, true);
    return renderMesh_;
}

bool ExtrudedMeshBuilder::getSerializable() const { return provider_->getSerializable(); }
void ExtrudedMeshBuilder::setSerializable(bool value) { provider_->setSerializable(value); }

double ExtrudedMeshBuilder::clampPrecision(double value) {
    // NaN fails the comparison and so takes the limit, as do 0, negative values and 0.0005, while
    // 0.25 stays. There is no upper limit.
    const auto single = static_cast<float>(value);
    return static_cast<double>(single >= MIN_PRECISION ? single : MIN_PRECISION);
}

void ExtrudedMeshBuilder::setCurveSegmentPrecision(float value) {
    parameters.curveSegmentPrecision = clampPrecision(value);
}
void ExtrudedMeshBuilder::setExtrudeDepth(float value) { parameters.extrudeDepth = std::abs(value); }

std::string ExtrudedMeshBuilder::toString() const {
    // typeid on *this gives the dynamic type, so a derived builder prints its own name. Cutting
    // after the last colon leaves ExtrudedMeshBuilder from
    // BV::Diorel::Primitives::ExtrudedMeshBuilder.
    const std::string name = Utils::demangle(typeid(*this).name());
    const auto colon = name.rfind(':');
    const ExtrudeParameters& p = parameters;
    // Numbers as "%f" writes them in the C locale, whatever the host's locale.
    const auto number = [](double value) { return NumberText::fixed(asFloat(value)); };
    return (colon == std::string::npos ? name : name.substr(colon + 1)) +
           " curveSegmentPrecision: " + number(p.curveSegmentPrecision) + ", extrudeDepth: " + number(p.extrudeDepth) +
           ", frontFaceTextureOffset: vec2(" + number(p.frontFaceTextureOffset.x) + ", " +
           number(p.frontFaceTextureOffset.y) + "), backFaceTextureOffset: vec2(" + number(p.backFaceTextureOffset.x) +
           ", " + number(p.backFaceTextureOffset.y) + "), textureStartAngle: " + number(p.textureStartAngle) +
           ", innerSideTextureOffset: " + number(p.innerSideTextureOffset) +
           ", outerSideTextureOffset: " + number(p.outerSideTextureOffset) +
           ", isFlipFrontFaceTextureHorizontally: " + flag(p.flipFrontFaceTextureHorizontally) +
           ", isFlipFrontFaceTextureVertically: " + flag(p.flipFrontFaceTextureVertically) +
           ", isFlipBackFaceTextureHorizontally: " + flag(p.flipBackFaceTextureHorizontally) +
           ", isFlipBackFaceTextureVertically: " + flag(p.flipBackFaceTextureVertically) +
           ", faceTextureSize: " + number(p.faceTextureSize) + ", isTileOuterTexture: " + flag(p.tileOuterTexture) +
           ", isTileInnerTexture: " + flag(p.tileInnerTexture) + ", outerRepeats: " + std::to_string(p.outerRepeats) +
           ", innerRepeats: " + std::to_string(p.innerRepeats) + ", holeMode: " + holeModeName(p.holeMode) +
           ", meshSerializationEnabled: " + flag(getSerializable());
}

void ExtrudedMeshBuilder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using B = ExtrudedMeshBuilder;
    binder.beginClass<B, ScriptObject>("ExtrudedMeshBuilder", INTERNAL);
    // Script writes go through the setters, so the precision limit and the absolute depth hold for
    // them too.
    binder.addProperty("curveSegmentPrecision", &B::getCurveSegmentPrecision, &B::setCurveSegmentPrecision, INTERNAL);
    binder.addProperty("extrudeDepth", &B::getExtrudeDepth, &B::setExtrudeDepth, INTERNAL);
    binder.addProperty("frontFaceTextureOffset", &B::getFrontOffset, &B::setFrontOffset, INTERNAL);
    binder.addProperty("backFaceTextureOffset", &B::getBackOffset, &B::setBackOffset, INTERNAL);
    binder.addProperty("textureStartAngle", &B::getTextureStartAngle, &B::setTextureStartAngle, INTERNAL);
    binder.addProperty("innerSideTextureOffset", &B::getInnerOffset, &B::setInnerOffset, INTERNAL);
    binder.addProperty("outerSideTextureOffset", &B::getOuterOffset, &B::setOuterOffset, INTERNAL);
    binder.addProperty("flipFrontFaceTextureHorizontally", &B::getFlipFrontHoriz, &B::setFlipFrontHoriz, INTERNAL);
    binder.addProperty("flipFrontFaceTextureVertically", &B::getFlipFrontVerti, &B::setFlipFrontVerti, INTERNAL);
    binder.addProperty("flipBackFaceTextureHorizontally", &B::getFlipBackHoriz, &B::setFlipBackHoriz, INTERNAL);
    binder.addProperty("flipBackFaceTextureVertically", &B::getFlipBackVerti, &B::setFlipBackVerti, INTERNAL);
    binder.addProperty("faceTextureSize", &B::getFaceTextureSize, &B::setFaceTextureSize, INTERNAL);
    binder.addProperty("tileOuterTexture", &B::getTileOuterTexture, &B::setTileOuterTexture, INTERNAL);
    binder.addProperty("tileInnerTexture", &B::getTileInnerTexture, &B::setTileInnerTexture, INTERNAL);
    binder.addProperty("outerRepeats", &B::getOuterRepeats, &B::setOuterRepeats, INTERNAL);
    binder.addProperty("innerRepeats", &B::getInnerRepeats, &B::setInnerRepeats, INTERNAL);
    binder.addProperty("sideTextureMode", &B::getSideTextureMode, &B::setSideTextureMode, INTERNAL);
    binder.addProperty("holeMode", &B::getHoleMode, &B::setHoleMode, INTERNAL);
    binder.addProperty("meshSerializationEnabled", &B::getSerializable, &B::setSerializable, INTERNAL);
    // This is a pointer to a virtual method, so a call on a derived builder runs that builder's
    // own buildMesh.
    binder.addMethod("buildMesh", &B::buildMesh, INTERNAL);
    binder.addMethod("toString", &B::toString, INTERNAL);
    binder.endClass();
    // Opened after endClass, so the two enumerations are scopes of their own and not members of
    // the class.
    binder.beginScope("HoleMode", INTERNAL);
    binder.addEnumValue("Full", 0, INTERNAL);
    binder.addEnumValue("HolesOnly", 1, INTERNAL);
    binder.addEnumValue("NoHoles", 2, INTERNAL);
    binder.endScope();
    binder.beginScope("SideTextureMode", INTERNAL);
    binder.addEnumValue("PerimeterTexture", 0, INTERNAL);
    binder.addEnumValue("SideWrappedTexture", 1, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives
