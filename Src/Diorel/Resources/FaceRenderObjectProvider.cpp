/*
 * Builds and refreshes the triangle mesh of one face, taken either from the frame's tracking data
 * or from a landmarks provider reached through a texture. updateTrackingParameters states what the
 * tracker has to deliver; onTrackingDataUpdated then judges the frame, sets the load status and
 * refills one mesh object in place, which loadMesh hands out only while the status is Loaded. A
 * fill uses either an external mesh with its vertex map or the parts of the face's own topology,
 * and ends by refreshing the expression and identity weights. In the topology case indices are
 * rebuilt only after a part group has changed, while vertices are rewritten on every fill. The
 * settings travel through read and write, and replay makes providers that have no scene.
 */
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <duktape.h>

#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Processing/MeshUtils.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/MeshVertexMap.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/internal/FaceMeshLayout.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Resources {

namespace {
// The frame's base face mesh of the requested version, found as every face user finds it:
// null, with a warning, without a frame, without a base mesh or with one of another version.
const BaseFaceMesh* requestedBaseFaceMesh(const Infrastructure::ITrackingFrame* frame, int32_t version) {
    if (!frame) {
        BV_LOG_WARNING("Tracking data is not ready\n");
        return nullptr;
    }
    const BaseFaceMesh* mesh = frame->getBaseFaceMesh();
    if (!mesh) {
        BV_LOG_WARNING("Base face mesh is not available\n");
        return nullptr;
    }
    // The match is exact: a newer mesh is refused just like an older one, so a caller never mixes
    // its own tables with those of another version.
    if (mesh->version != version) {
        BV_LOG_WARNING("Wrong face mesh version in tracking data. Expected %d, actual %d\n", version, mesh->version);
        return nullptr;
    }
    return mesh;
}

namespace Keys {
// read and write share these names, so values saved under a name are no longer found once it is
// changed here. The last four live inside the externalFace block, not beside it.
constexpr Serialization::Key FACE_MESH_VERSION("faceMeshVersion");
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key ENABLE_FACE("enableFace");
constexpr Serialization::Key ENABLE_EYE("enableEye");
constexpr Serialization::Key ENABLE_EYE_CORNER("enableEyeCorner");
constexpr Serialization::Key ENABLE_MOUTH("enableMouth");
constexpr Serialization::Key ENABLE_SKULL("enableSkull");
constexpr Serialization::Key EXTERNAL_FACE("externalFace");
constexpr Serialization::Key SCALE("scale");
constexpr Serialization::Key MESH("mesh");
constexpr Serialization::Key MAP_UV("mapUV");
constexpr Serialization::Key MAP_PROVIDER("mapProvider");
}  // namespace Keys

namespace Requirements {
// The last two are single bits joined with | in updateTrackingParameters. FACE_TRACKING is
// returned on its own by getTrackingRequirement and does not go into that mask.
constexpr uint32_t FACE_TRACKING = 1;
constexpr uint32_t SCENE_FACE_MESH = 0x40;
constexpr uint32_t SKULL = 0x100;
}  // namespace Requirements

using Group = FaceRenderObjectProvider::Group;

// One switchable group: its key in scene files, the default given to read for it, and the topology
// parts it shows or hides. Part names are compared exactly, including case.
struct GroupInfo {
    const char* key;
    bool defaultValue;
    std::vector<std::string_view> parts;
};

// The row order is a contract: partEnabled_ is indexed by row here, by Group value in the setter
// and by position in GROUP_KEYS. Row 1 is enableEye, so partEnabled_[1] governs LeftEyePatch and
// RightEyePatch.
const std::array<GroupInfo, FaceMeshConstants::GROUP_COUNT>& groups() {
    static const std::array<GroupInfo, FaceMeshConstants::GROUP_COUNT> table{{
        {"enableFace", true, {"Face"}},
        {"enableEye", false, {"LeftEyePatch", "RightEyePatch"}},
        {"enableEyeCorner", true, {"LeftEyeCorner", "RightEyeCorner"}},
        {"enableMouth", false, {"MouthPatch"}},
        {"enableSkull", false, {"Skull", "LeftEarPatch", "RightEarPatch", "NeckPatch"}},
    }};
    return table;
}

// read pairs key g from here with default g from groups(), so both lists need the same order. A
// new group needs an entry in both, and in the names of toString.
const std::array<Serialization::Key, FaceMeshConstants::GROUP_COUNT> GROUP_KEYS{
    Keys::ENABLE_FACE, Keys::ENABLE_EYE, Keys::ENABLE_EYE_CORNER, Keys::ENABLE_MOUTH, Keys::ENABLE_SKULL};

// The numbers must equal the PredefinedAttribute values, because write casts them straight to that
// enum to ask whether the external mesh's layout has the set.
const Serialization::EnumNames& textureSetNames() {
    static const Serialization::EnumNames names{{"Texcoord0", 4}, {"Texcoord1", 5}, {"Texcoord2", 6}, {"Texcoord3", 7}};
    return names;
}

}  // namespace

// The optional attributes are appended after the four fixed ones, and the vertex size is
// calculated last so that the stride counts them too.
Primitives::VertexLayout FaceMeshLayout::make(bool withTexture1, bool withBoneData) {
    Primitives::VertexLayout layout{Primitives::defaultPositionAttribute(), Primitives::defaultNormalAttribute(),
                                    Primitives::defaultTangentAttribute(), Primitives::defaultTexture0Attribute()};
    if (withTexture1)
        layout.addAttribute(Primitives::defaultTexture1Attribute());
    if (withBoneData)
        layout.addAttribute(Primitives::defaultBoneDataAttribute());
    layout.calculateVertexSize();
    return layout;
}

// The four variants are built once and returned by reference, so comparing or copying them costs
// no rebuild. Texture 1 counts 1 and bone data counts 2 in the index, which the order of the
// initialisers must follow: shared(false, true) gives 2, the entry made by make(false, true).
const Primitives::VertexLayout& FaceMeshLayout::shared(bool withTexture1, bool withBoneData) {
    static const std::array<Primitives::VertexLayout, 4> layouts{make(false, false), make(true, false),
                                                                 make(false, true), make(true, true)};
    return layouts[(withTexture1 ? 1u : 0u) + (withBoneData ? 2u : 0u)];
}

void FaceMeshLayout::put(uint8_t* vertex, const Primitives::Attribute* attribute, const float* values,
                         std::size_t count) {
    // A layout without the attribute yields a null pointer and the value is dropped, so callers
    // can offer every field without testing the layout. The count is in floats: 3 copies 12 bytes.
    if (attribute)
        std::memcpy(vertex + attribute->offset, values, count * sizeof(float));
}

FaceRenderObjectProvider::FaceRenderObjectProvider(Scene* scene, bool registerAsTrackingUser)
    : MeshRenderObjectProvider(scene) {
    // Replay passes false together with a null scene, so init is not run there.
    if (registerAsTrackingUser)
        init(scene);
    // Starts with no weights; updateWeights allocates the real size once a face's model is known.
    expressionWeights_ = makeFloatArray(0);
    mesh_ = std::make_shared<Primitives::Mesh>();
    mesh_->indexType = Primitives::IndexType::UInt16;
    mesh_->topology = Primitives::Topology::Triangles;
    // Provisional bounds, a flat square from -1 to 1, which the vertex fill replaces with the real
    // extent of the positions.
    mesh_->aabbMax = glm::vec3(1.0f, 1.0f, 0.0f);
    mesh_->aabbMin = glm::vec3(-1.0f, -1.0f, 0.0f);
    // The same mesh is refilled as tracking goes on, so both buffers are declared for frequent
    // updates.
    vertexBufferDrawUsage_ = Rendering::DrawUsage::DynamicDraw;
    indexBufferDrawUsage_ = Rendering::DrawUsage::DynamicDraw;
}

FaceRenderObjectProvider::~FaceRenderObjectProvider() = default;

FaceRenderObjectProvider::FloatArray FaceRenderObjectProvider::makeFloatArray(std::size_t count) const {
    auto array = std::make_shared<Duk::DukTypedArray<float>>();
    Scene* scene = getScene();
    ScriptManager* scripts = scene ? servicesOf(scene)->getScriptManager() : nullptr;
    // Without a script manager there is no script context to create the array in, so a default one
    // is returned whatever count was asked for. Users of the result must go by the array's own
    // data pointer and count, as updateWeights does.
    if (!scripts)
        return array;
    return Duk::makeFloatArray(scripts->getBinder().getContext(), count);
}

void FaceRenderObjectProvider::setFaceIndex(int32_t index) {
    // The unsigned cast lets one comparison refuse both ends of the range: -1 becomes 4294967295
    // and is too large. The throw comes before the assignment, so a refused index leaves the old
    // one in force.
    if (static_cast<uint32_t>(index) > static_cast<uint32_t>(FaceMeshConstants::MAX_FACE_INDEX))
        throw Exception("Face index is out of range");
    faceIndex_ = index;
}

void FaceRenderObjectProvider::setGroupEnabled(Group group, bool enabled) {
    bool& flag = partEnabled_[static_cast<std::size_t>(group)];
    // Only a real change marks the parts dirty, so setting the same value every frame does not
    // cause an index rebuild. The rebuild itself waits for the next fill from the topology.
    if (flag != enabled)
        partsDirty_ = true;
    flag = enabled;
}

std::string FaceRenderObjectProvider::toString() const {
    std::string text;
    text.reserve(256);
    text += "FaceRenderObjectProvider { faceIndex: ";
    text += std::to_string(static_cast<uint32_t>(faceIndex_));
    // Entry i labels partEnabled_[i], so this list follows the order of groups(), although its
    // wording differs from the scene file keys.
    static constexpr std::array<const char*, FaceMeshConstants::GROUP_COUNT> NAMES{
        ", faceGeometryEnabled: ", ", eyeGeometryEnabled: ", ", eyeCornerGeometryEnabled: ", ", mouthGeometryEnabled: ",
        ", skullGeometryEnabled: "};
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        text += NAMES[i];
        text += partEnabled_[i] ? "1" : "0";
    }
    text += " }";
    return text;
}

void FaceRenderObjectProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

std::shared_ptr<Primitives::Mesh> FaceRenderObjectProvider::loadMesh() {
    // loadedMesh_ is not cleared when a frame brings no usable face, so the status test is what
    // keeps an outdated face from being handed out.
    return getLoadStatus() == LoadStatus::Loaded ? loadedMesh_ : nullptr;
}

RenderObjectProvider* FaceRenderObjectProvider::warmUpStandIn() {
    // Made on first request and then kept. The provider remains the owner, so the returned raw
    // pointer must not be deleted or used after the provider is gone.
    if (!warmUpStandIn_)
        warmUpStandIn_ = makeWarmUpTriangle(getScene(), FaceMeshLayout::shared(false), vertexBufferDrawUsage_,
                                            indexBufferDrawUsage_);
    return warmUpStandIn_.get();
}

bool FaceRenderObjectProvider::wasDrawnLastFrame() const {
    // A provider without a scene (made by replay) has no frame clock: it counts as drawn.
    if (!activityScene())
        return true;
    return Infrastructure::IUseActivity::wasActiveOnLastFrame();
}

uint32_t FaceRenderObjectProvider::getTrackingRequirement() const {
    // With a landmarks provider the face comes from the texture, and the tracker has nothing to do
    // for this object.
    return landmarksProvider_ ? 0 : Requirements::FACE_TRACKING;
}

void FaceRenderObjectProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    if (landmarksProvider_)
        return;
    auto& face = parameters.faceParameters;
    face.faceMeshVersion = faceMeshVersion_;
    uint32_t bits = Requirements::SCENE_FACE_MESH;
    if (isGroupEnabled(Group::Skull))
        bits |= Requirements::SKULL;
    // A provider that was not drawn still states its needs, but in the inactive mask, which keeps
    // them apart from the needs of faces on screen. Bits are added with |=, so those already set
    // by others survive.
    if (wasDrawnLastFrame())
        face.requirementMask |= bits;
    else
        face.inactiveRequirementMask |= bits;
    // Indices start at zero, so a provider of face 2 needs three faces tracked. Taking the maximum
    // keeps a larger number that is already in the parameters.
    const uint64_t wanted = static_cast<uint32_t>(faceIndex_ + 1);
    face.numberOfFaces = std::max(face.numberOfFaces, wanted);
}

void FaceRenderObjectProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    // Each update starts from Idle, so every early return below means that there is no mesh to
    // show for this frame.
    loadStatus_ = LoadStatus::Idle;
    // This branch does not look at the frame, so a null frame does not matter here. Empty
    // coordinates, as after clearFaceCoords, leave the status Idle.
    if (landmarksProvider_) {
        if (!landmarksProvider_->getFaceLandmarksCoords().empty()) {
            loadStatus_ = LoadStatus::Loaded;
            invalidateRenderObject();
            fillMeshFromImagePickerTexture(*mesh_);
        }
        loadedMesh_ = mesh_;
        return;
    }
    if (!frame)
        return;
    const auto slot = static_cast<std::size_t>(static_cast<uint32_t>(faceIndex_));
    // A slot past the faces found is an ordinary case: with one face in view, a provider of index
    // 1 simply stays Idle.
    if (slot >= frame->getFaceDataCount())
        return;
    const FaceData* face = frame->getFaceData(slot);
    // Both shapes are needed by the fill: rawMesh supplies positions and topology, mesh supplies
    // the count of the face's own vertices and the weights.
    if (!face || face->rawMesh.isNone() || face->mesh.isNone())
        return;
    // Skull vertices follow the face's own in the raw shape, so equal counts mean that no skull
    // was delivered. The provider then stays Idle instead of showing a face without the skull that
    // was asked for.
    if (isGroupEnabled(Group::Skull) && face->rawMesh.getLandmarkCount() == face->mesh.getLandmarkCount())
        return;
    // Leaves out the cost of normals, tangents and vertex writes for a face that was not drawn.
    if (!wasDrawnLastFrame())
        return;
    // Without a base face mesh there is neither a version to check nor texture coordinates.
    const BaseFaceMesh* base = frame->getBaseFaceMesh();
    if (!base)
        return;
    // The version has to be settled before the status becomes Loaded, because
    // fillMeshFromTrackingData merely returns on a mismatch and the old contents would then be
    // offered as current.
    if (base->version != faceMeshVersion_) {
        BV_LOG_WARNING("Cannot use both legacy facemesh and new facemesh in the same project.\n");
        return;
    }
    loadStatus_ = LoadStatus::Loaded;
    // The mesh pointer stays the same from frame to frame while its contents change, so the render
    // object has to be told explicitly that it is out of date.
    invalidateRenderObject();
    fillMeshFromTrackingData(frame, *mesh_);
    loadedMesh_ = mesh_;
}

void FaceRenderObjectProvider::fillMeshFromTrackingData(const Infrastructure::ITrackingFrame* frame,
                                                        Primitives::Mesh& mesh) {
    const BaseFaceMesh* base = frame ? frame->getBaseFaceMesh() : nullptr;
    // Frame and version are tested here as well, independently of onTrackingDataUpdated. When
    // frame, version or face does not fit, the passed mesh keeps its former contents.
    if (!base || base->version != faceMeshVersion_) {
        BV_LOG_WARNING("[FaceRenderObjectProvider] Wrong face mesh version in tracking data.\n");
        return;
    }
    const FaceData* face = frame->getFaceData(static_cast<uint32_t>(faceIndex_));
    if (face)
        fillMeshFromFaceData(*face, base, mesh);
}

void FaceRenderObjectProvider::fillMeshFromImagePickerTexture(Primitives::Mesh& mesh) {
    if (landmarksProvider_ && !landmarksProvider_->getFaceLandmarksCoords().empty())
        fillMeshFromFaceData(landmarksProvider_->getFaceData(), landmarksProvider_->getBaseFaceMesh().get(), mesh);
}

void FaceRenderObjectProvider::fillMeshFromFaceData(const FaceData& face, const BaseFaceMesh* base,
                                                    Primitives::Mesh& mesh) {
    if (face.rawMesh.isNone() || face.mesh.isNone() || !base)
        return;
    // The external mesh needs a non-empty vertex map as well. If the map could not be loaded,
    // vertexMap_ is null and the tracked topology is drawn instead, so a bad map file does not
    // make the face vanish.
    if (externalMesh_ && vertexMap_ && !vertexMap_->entries.empty() && !externalMapRefused())
        fillExternalMeshFromTrackingData(face, *base, mesh);
    else
        fillInternalMeshFromTrackingData(face, *base, mesh);
    // The weights depend on the face alone, so they are refreshed for external and internal meshes
    // alike.
    updateWeights(face);
}

void FaceRenderObjectProvider::updateWeights(const FaceData& face) {
    // The first face whose model has expression names fixes the names and the array sizes; later
    // faces only overwrite values.
    if (expressionNames_.empty()) {
        const MeshModel& model = face.mesh.getModel();
        for (const String& name : model.getExpressionNames())
            expressionNames_.emplace_back(name.view());
        expressionWeights_ = makeFloatArray(expressionNames_.size());
        // A negative unit count is raised to zero before the cast, which would otherwise turn it
        // into an enormous size.
        faceFittingWeights_ = makeFloatArray(static_cast<std::size_t>(std::max(0, model.getIdentityUnitCount())));
    }
    // A later face of another model may report more weights than the arrays hold: cut.
    const auto copy = [](const FloatArray& array, std::span<const float> weights) {
        if (!array || !array->data)
            return;
        // The shorter side sets the length. Five weights copied into an array of eight change the
        // first five and leave the last three as they were.
        std::copy_n(weights.begin(), std::min(weights.size(), array->count()), array->data);
    };
    copy(expressionWeights_, face.mesh.getExpressionWeights());
    copy(faceFittingWeights_, face.mesh.getIdentityWeights());
}

void FaceRenderObjectProvider::fillInternalMeshFromTrackingData(const FaceData& face, const BaseFaceMesh& base,
                                                                Primitives::Mesh& mesh) {
    // Copied only when it changes: the tracked mesh is refreshed every frame.
    const Primitives::VertexLayout& layout = FaceMeshLayout::shared(!base.skullUvs.empty());
    if (!(mesh.layout == layout) || mesh.layout.getVertexSize() != layout.getVertexSize())
        mesh.layout = layout;
    const std::span<const glm::vec3> landmarks = face.rawMesh.getLocalLandmarks3D();
    // n counts the face's own vertices; whatever follows in the raw landmarks is skull. Limiting
    // it to the number of landmarks keeps first() and subspan() in range: a count of 500 with 480
    // landmarks gives n = 480 and an empty skull part.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(0, face.mesh.getLandmarkCount())), landmarks.size());
    const bool skull = isGroupEnabled(Group::Skull);
    // The pairs and indices are kept between fills until a group is switched.
    // updateInternalIndexBuffer clears the flag, so anything else that depends on it belongs
    // inside this block.
    if (partsDirty_) {
        duplicatePairs_.clear();
        if (skull) {
            duplicatePairs_ = ShapeUtils::findDuplicatedVertices(landmarks.subspan(n), {});
            // The search saw only the skull part and numbered it from zero, while the vertex fill
            // counts from the start of the face. With n = 100 the pair (0, 7) becomes (100, 107).
            for (auto& [a, b] : duplicatePairs_) {
                a += static_cast<int>(n);
                b += static_cast<int>(n);
            }
        }
        updateInternalIndexBuffer(face.rawMesh, mesh);
    }
    const std::size_t count = skull ? landmarks.size() : n;
    updateInternalVertexBuffer(landmarks.first(count), base.uvs, base.skullUvs, face.rawMesh.getTopology().getUVs(),
                               mesh);
}

std::vector<int> FaceRenderObjectProvider::enabledFaces(const MeshTopology& topology) const {
    const std::span<const String> parts = topology.getPartNames();
    // The flags live in an array of fixed size, so a longer part list would be written past its
    // end. Such a topology yields no triangles at all.
    if (parts.size() > FaceMeshConstants::MAX_TOPOLOGY_PARTS) {
        BV_LOG_ERROR("[FaceRenderObjectProvider] Face topology has %zu parts, at most %zu are supported.\n",
                     parts.size(), FaceMeshConstants::MAX_TOPOLOGY_PARTS);
        return {};
    }
    // All parts start switched off, so a part whose name appears in no group is never drawn.
    std::array<bool, FaceMeshConstants::MAX_TOPOLOGY_PARTS> flags{};
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::string_view name = parts[p].view();
        for (std::size_t g = 0; g < groups().size(); ++g)
            if (std::find(groups()[g].parts.begin(), groups()[g].parts.end(), name) != groups()[g].parts.end())
                flags[p] = partEnabled_[g];
    }
    // Flag p belongs to part p, and only as many flags as there are parts are passed on, not the
    // unused tail of the array.
    return topology.getMeshFaces(std::span<const bool>(flags.data(), parts.size()));
}

void FaceRenderObjectProvider::updateInternalIndexBuffer(const RawShape3D& shape, Primitives::Mesh& mesh) {
    partsDirty_ = false;
    // The full-width indices are kept as a member because the vertex fill needs them for normals
    // and tangents on each frame, including those where this function is not called.
    faceIndices_ = enabledFaces(shape.getTopology());
    // The type is set before the resize, so that the buffer is sized for two-byte indices, which
    // the cast below relies on.
    mesh.indexType = Primitives::IndexType::UInt16;
    mesh.resizeIndices(faceIndices_.size());
    auto* out = reinterpret_cast<uint16_t*>(mesh.indices.data());
    for (std::size_t i = 0; i < faceIndices_.size(); ++i)
        out[i] = static_cast<uint16_t>(faceIndices_[i] & 0xFFFF);
}

void FaceRenderObjectProvider::updateInternalVertexBuffer(std::span<const glm::vec3> positions,
                                                          std::span<const glm::vec2> texture0,
                                                          std::span<const glm::vec2> texture1,
                                                          std::span<const Point<float>> topologyUvs,
                                                          Primitives::Mesh& mesh) {
    const std::size_t count = positions.size();
    // Without positions the bounds loop would not run and would leave the minimum at the largest
    // float and the maximum at the lowest, so the mesh is left alone.
    if (count == 0)
        return;
    // Triangles naming vertices past this fill's positions (a topology of another shape)
    // would be read out of bounds by the normal and tangent sums: they are left out.
    std::vector<int>& faces = insideFaces_;
    // This list, the normals, the tangents and the coordinates are members that are emptied and
    // refilled, which reuses their memory from frame to frame.
    faces.clear();
    faces.reserve(faceIndices_.size());
    // The condition t + 2 < size drops an incomplete triangle at the end: seven indices give
    // triangles at 0 and 3, and index 6 is ignored.
    for (std::size_t t = 0; t + 2 < faceIndices_.size(); t += 3) {
        // One bad corner rejects the whole triangle: with 100 positions, (98, 99, 100) is left
        // out. The sign is tested before the cast to an unsigned type.
        const bool inside = std::all_of(faceIndices_.begin() + static_cast<std::ptrdiff_t>(t),
                                        faceIndices_.begin() + static_cast<std::ptrdiff_t>(t + 3),
                                        [&](int32_t v) { return v >= 0 && static_cast<std::size_t>(v) < count; });
        if (inside)
            faces.insert(faces.end(), faceIndices_.begin() + static_cast<std::ptrdiff_t>(t),
                         faceIndices_.begin() + static_cast<std::ptrdiff_t>(t + 3));
    }
    normals_.assign(count, glm::vec3(0.0f));
    // Normals come first because computeTangents takes them as input.
    MeshUtils::computeNormals(normals_, faces, positions, duplicatePairs_);
    tangents_.assign(count, glm::vec4(0.0f));
    // Missing topology coordinates count as (0, 0).
    std::vector<Point<float>>& uvs = fillUvs_;
    // Tangents follow the topology's own coordinates, while texture 0 written below takes those of
    // the base mesh. The minimum keeps the end iterator inside a list shorter than the vertices.
    uvs.assign(topologyUvs.begin(),
               topologyUvs.begin() + static_cast<std::ptrdiff_t>(std::min(count, topologyUvs.size())));
    uvs.resize(count, Point<float>{0.0f, 0.0f});
    MeshUtils::computeTangents(tangents_, faces, positions, normals_, uvs);

    // The resize may move the vertex buffer, so pointers into it are taken only afterwards.
    mesh.resizeVertices(count);
    const Primitives::VertexLayout& layout = mesh.layout;
    const uint32_t stride = layout.getVertexSize();
    const auto* position = layout.getAttribute(Primitives::PredefinedAttribute::Position);
    const auto* normal = layout.getAttribute(Primitives::PredefinedAttribute::Normal);
    const auto* tangent = layout.getAttribute(Primitives::PredefinedAttribute::Tangent);
    const auto* tex0 = layout.getAttribute(Primitives::PredefinedAttribute::Texture0);
    // Without second coordinates the attribute is treated as absent, and the loop then writes no
    // texture 1 even if the layout has room for it.
    const auto* tex1 = texture1.empty() ? nullptr : layout.getAttribute(Primitives::PredefinedAttribute::Texture1);
    // The bounds start inside out, so the first position replaces both; a single vertex ends with
    // equal minimum and maximum.
    glm::vec3 low(std::numeric_limits<float>::max()), high(std::numeric_limits<float>::lowest());
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* vertex = mesh.vertices.data() + i * stride;
        // Passing the address of x with a count of 3 relies on the components of a glm vector
        // lying next to each other as floats. The tangent has four of them.
        FaceMeshLayout::put(vertex, position, &positions[i].x, 3);
        FaceMeshLayout::put(vertex, normal, &normals_[i].x, 3);
        FaceMeshLayout::put(vertex, tangent, &tangents_[i].x, 4);
        // Vertices beyond the base mesh's coordinates get (-1, -1), which lies outside the 0 to 1
        // range of a texture. With 100 coordinates, vertex 100 is the first to receive it.
        const glm::vec2 uv0 = i < texture0.size() ? texture0[i] : glm::vec2(-1.0f, -1.0f);
        FaceMeshLayout::put(vertex, tex0, &uv0.x, 2);
        if (tex1) {
            // Second coordinates shorter than the vertices: the missing ones are (-1, -1).
            const glm::vec2 uv1 = i < texture1.size() ? texture1[i] : glm::vec2(-1.0f, -1.0f);
            FaceMeshLayout::put(vertex, tex1, &uv1.x, 2);
        }
        low = glm::min(low, positions[i]);
        high = glm::max(high, positions[i]);
    }
    mesh.aabbMin = low;
    mesh.aabbMax = high;
}

std::vector<std::string> FaceRenderObjectProvider::getExpressionNames() const { return expressionNames_; }

float FaceRenderObjectProvider::getExpressionWeightByName(std::string_view name) const {
    Scene* scene = getScene();
    Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    // The name is resolved through the current frame's base mesh, but the value comes from the
    // weights copied at the last fill.
    const BaseFaceMesh* base =
        requestedBaseFaceMesh(tracking ? tracking->getTrackingData() : nullptr, faceMeshVersion_);
    if (!base || !expressionWeights_ || expressionWeights_->count() == 0)
        return 0.0f;
    const auto found = base->expressionIndices.find(std::string(name));
    if (found == base->expressionIndices.end()) {
        BV_LOG_WARNING("Expression with name %s doesn't exist\n", std::string(name).c_str());
        return 0.0f;
    }
    const auto index = static_cast<std::size_t>(static_cast<uint32_t>(found->second));
    // The cast through uint32_t makes a negative index huge, so the same comparison rejects it.
    // The answer is 0 then, as for an unknown name, and a caller cannot tell that from a weight
    // that really is 0.
    return index < expressionWeights_->count() ? expressionWeights_->data[index] : 0.0f;
}

void FaceRenderObjectProvider::setExternalFaceTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    // Null returns the provider to tracking: the other methods choose their branch by whether
    // landmarksProvider_ is set.
    if (!texture) {
        landmarksProvider_.reset();
        return;
    }
    landmarksProvider_ = std::dynamic_pointer_cast<FaceLandmarksProvider>(texture->getProvider());
    if (!landmarksProvider_)
        throw Exception("Wrong texture set. External image texture was expected.");
    externalFaceTexture_ = texture;
    // A provider without a scene has no client system to notify; the texture set above still takes
    // effect.
    if (Scene* scene = getScene())
        if (auto* client = servicesOf(scene)->getSystem<Infrastructure::ClientInterfaceSystem>())
            client->setFaceMeshRequirements(true);
}

void FaceRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    // This number has to equal the version of the frame's base mesh exactly, or
    // onTrackingDataUpdated leaves the provider Idle.
    faceMeshVersion_ = context->readInt32(Keys::FACE_MESH_VERSION, FaceMeshConstants::DEFAULT_FACE_MESH_VERSION);
    // Scene files may hold any number: kept in the setter's range.
    faceIndex_ = static_cast<int32_t>(
        std::min<uint32_t>(context->readUInt32(Keys::FACE_INDEX), FaceMeshConstants::MAX_FACE_INDEX));
    for (std::size_t g = 0; g < GROUP_KEYS.size(); ++g)
        partEnabled_[g] = context->readBool(GROUP_KEYS[g], groups()[g].defaultValue);
    // A missing block resets everything it would have carried, so reading into an object already
    // in use does not keep its former external mesh or map.
    if (!context->hasValue(Keys::EXTERNAL_FACE)) {
        externalMesh_.reset();
        scale_ = 1.0f;
        mapProvider_.reset();
        vertexMap_.reset();
        mapUV_ = FaceMeshConstants::TEXCOORD0_SET;
        return;
    }
    context->begin(Keys::EXTERNAL_FACE);
    scale_ = context->readFloat(Keys::SCALE, scale_);
    // The mesh arrives through a callback, so nothing later in read depends on externalMesh_ being
    // set already. An object of another type becomes null through the cast.
    context->readGenericReference(Keys::MESH, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        setExternalMesh(std::dynamic_pointer_cast<Primitives::RenderMesh>(object));
    });
    mapUV_ = context->readEnum(Keys::MAP_UV, textureSetNames());
    // Cleared first, so that a block without a map provider really ends with none. The inner begin
    // and end must stay paired, or the outer block would be closed at the wrong level.
    mapProvider_.reset();
    if (context->hasValue(Keys::MAP_PROVIDER)) {
        context->begin(Keys::MAP_PROVIDER);
        mapProvider_ = std::dynamic_pointer_cast<BinFileProvider>(context->deserializeSerializable(nullptr));
        context->end();
    }
    context->end();
    // Called even without a map provider, because it also discards the map of an earlier read.
    loadVertexMap();
}

void FaceRenderObjectProvider::loadVertexMap() {
    vertexMap_.reset();
    if (!mapProvider_)
        return;
    const auto acquired = mapProvider_->acquire();
    if (acquired.status != LoadStatus::Loaded || !acquired.resource)
        return;
    try {
        // The map is filled as a local and moved into the member only when complete, so an
        // exception halfway leaves no partly read map behind.
        auto map = std::make_unique<Primitives::MeshVertexMap>();
        IO::File file = readFile(acquired.resource->getFileInfo());
        map->load(file);
        vertexMap_ = std::move(map);
    } catch (const std::exception&) {
        BV_LOG_ERROR("Cannot load external face part.\n");
        vertexMap_.reset();
    }
}

void FaceRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Serialization::Key("type"), typeNameString);
    context->writeInt32(Keys::FACE_MESH_VERSION, faceMeshVersion_);
    context->writeUInt32(Keys::FACE_INDEX, static_cast<uint32_t>(faceIndex_));
    for (std::size_t g = 0; g < GROUP_KEYS.size(); ++g)
        context->writeBool(GROUP_KEYS[g], partEnabled_[g]);
    // The block is written even without an external mesh, so scale and mapUV are kept in that case
    // too.
    context->begin(Keys::EXTERNAL_FACE);
    context->writeFloat(Keys::SCALE, scale_);
    checkForCycleRef(externalMesh_);
    context->writeReferenceGeneric(Keys::MESH,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(externalMesh_),
                                   Primitives::RenderMesh::typeNameString);
    // The names travel only with sets the external mesh's layout holds: none without one.
    Serialization::EnumValueNames names;
    if (externalMesh_ && externalMesh_->getProvider())
        if (const auto& mesh = externalMesh_->getProvider()->getOrLoadMesh())
            for (const auto& [name, value] : textureSetNames())
                if (mesh->layout.containsAttribute(static_cast<Primitives::PredefinedAttribute>(value)))
                    names.emplace(value, name);
    context->writeEnum(Keys::MAP_UV, mapUV_, names);
    if (mapProvider_) {
        // The provider writes its own fields, so it gets a nested block, which read opens in the
        // same way before deserialising it.
        context->begin(Keys::MAP_PROVIDER);
        mapProvider_->write(context);
        context->end();
    }
    context->end();
}

void FaceRenderObjectProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(FaceRenderObjectProvider::typeNameString) + ".ReplayEntry", false);
}

void FaceRenderObjectProvider::recordResourcesToReplay(ReplayTable* table,
                                                       std::span<const IReplayResource* const> resources,
                                                       ReplayResourceRegistry&) {
    // Only the number of resources is recorded. updateResourcesFromReplay uses that number to size
    // its list of providers.
    if (table)
        table->entries.resize(resources.size());
}

void FaceRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<FaceRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    // A null table empties the list. Otherwise existing providers are reused and growth adds null
    // pointers for the loop to fill: going from two to four keeps the first two and creates the
    // others.
    providers.resize(table ? table->entries.size() : 0);
    for (auto& provider : providers) {
        if (!provider) {
            provider = std::make_shared<FaceRenderObjectProvider>(nullptr, false);
            // The constructor sets no layout, which otherwise comes with the first fill from the
            // topology, so it is supplied here.
            provider->mesh_->layout = FaceMeshLayout::make(provider->isGroupEnabled(Group::Skull));
        }
        // Status and mesh are set by hand because no tracking update runs here, and loadMesh
        // returns null unless the status is Loaded.
        provider->loadStatus_ = LoadStatus::Loaded;
        provider->invalidateRenderObject();
        provider->loadedMesh_ = provider->mesh_;
    }
}

}  // namespace BV::Diorel::Resources
