/*
 * Places its scene object on a tracked face and answers queries about that face. The tracker is
 * first told what to deliver through updateTrackingParameters; onTrackingDataUpdated then enables
 * or disables the owner, and onUpdate moves the transform to the chosen attachment point. The
 * state and most of the logic sit in Impl, where findFace picks between an external face texture
 * and the current tracking frame. The pose comes from a face mesh or eye shape if the attachment
 * type has one, and otherwise from the Candide model. The attachment type also decides which face
 * mesh version is requested, so the two must change together.
 */
#include "Src/Diorel/Components/Tracking/Head.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Components {

namespace {

namespace Keys {
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key FACE_MESH_VERSION("faceMeshVersion");
constexpr Serialization::Key NEEDS_EXPRESSION_WEIGHTS("needsExpressionWeights");
constexpr Serialization::Key ATTACHMENT_POINT_TYPE("attachmentPointType");
constexpr Serialization::Key INDEX_0("attachedBarycentricVertexIndex0");
constexpr Serialization::Key WEIGHT_0("attachedBarycentricVertexWeight0");
constexpr Serialization::Key INDEX_1("attachedBarycentricVertexIndex1");
constexpr Serialization::Key WEIGHT_1("attachedBarycentricVertexWeight1");
constexpr Serialization::Key INDEX_2("attachedBarycentricVertexIndex2");
constexpr Serialization::Key WEIGHT_2("attachedBarycentricVertexWeight2");
constexpr Serialization::Key DEBUG_RENDERING("enableHeadDebugRendering");
constexpr Serialization::Key MIN_FACE_SCALE("minFaceScale");
}  // namespace Keys

namespace Features {
using Requirement = Tracking::Face::Parameters::Requirement;
constexpr std::uint32_t FACE_TRACKING = 1;
}  // namespace Features

// Stands for no mesh version chosen. In this state the tracker is asked for the Candide pose
// instead of a mesh, and write leaves the version out.
constexpr std::int32_t NO_VERSION = -1;
constexpr std::int32_t EYEBALL_MESH_VERSION = 3;
constexpr std::int32_t LEGACY_MESH_VERSION = 2;
// Offset from the Candide origin to the centre of the head, in scene units, head frame.
constexpr glm::vec3 HEAD_CENTER_OFFSET{0.0f, -7.5f, -9.0f};

struct NamedType {
    const char* name;
    AttachmentPointType type;
};
// The names setAttachmentPointTypeStr accepts, matched exactly and with case. A type without a row
// here can still be set by value but not by name.
constexpr NamedType TYPE_NAMES[] = {
    {"HeadCenter", AttachmentPointType::HeadCenter},
    {"CandideCenter", AttachmentPointType::CandideCenter},
    {"TriangleBarycentric", AttachmentPointType::TriangleBarycentric},
    {"FaceMeshCenter", AttachmentPointType::FaceMeshCenter},
    {"LeftEyeballCenter", AttachmentPointType::LeftEyeballCenter},
    {"RightEyeballCenter", AttachmentPointType::RightEyeballCenter},
};

bool isEyeball(AttachmentPointType type) {
    return type == AttachmentPointType::LeftEyeballCenter || type == AttachmentPointType::RightEyeballCenter;
}

// A face index compared with a list length as unsigned: negative ones find nothing.
std::size_t slotOf(std::int32_t index) { return static_cast<std::uint32_t>(index); }

glm::quat quaternionOf(const SimilarityTransform3D<float>& transform) {
    // The array holds x, y, z, w while the glm constructor takes w first, hence the shifted order.
    const std::array<float, 4> q = matrixToQuaternion(transform);
    return glm::quat(q[3], q[0], q[1], q[2]);
}

glm::vec3 translationOf(const SimilarityTransform3D<float>& transform) {
    return {transform.at(0, 3), transform.at(1, 3), transform.at(2, 3)};
}

// The second number is the length of the list, not its last valid index: index 5 in a list of 5 is
// reported as "index = 5 is out of range = 5!".
std::string formatIndexError(std::int32_t index, std::size_t count) {
    char text[96];
    std::snprintf(text, sizeof(text), "index = %d is out of range = %d!", index, static_cast<int>(count));
    return text;
}

void checkWeightSum(float w0, float w1, float w2) {
    const float sum = w0 + w1 + w2;
    // Written as a negated comparison so that a NaN sum is refused too. A sum of 0.995 passes and
    // 0.98 throws. The weights are not looked at singly, so 1.5, -0.5 and 0 pass.
    if (!(std::abs(static_cast<double>(sum) - 1.0) < 0.01))
        throw Exception("Head Binding: sum of weights should be equal to 1.0");
}

}  // namespace

// The state behind Head and the work on it. Head's constructor creates it with a pointer back to
// itself, and Head owns it, so the pointer stays valid for as long as the Impl lives.
struct Head::Impl {
    explicit Impl(Head* owner) : head(owner) {}

    Head* head;
    std::int32_t faceIndex = 0;
    std::int32_t faceMeshVersion = NO_VERSION;
    AttachmentPointType attachmentPointType = AttachmentPointType::HeadCenter;
    std::array<std::int32_t, 3> attachedBarycentricVertexIndexes{0, 0, 0};
    std::array<float, 3> attachedBarycentricVertexWeights{0.0f, 0.0f, 0.0f};
    bool enableHeadDebugRendering = false;
    // Empty means that no limit was set: write then omits the key, the tracker's own minimum is
    // left alone and getMinFaceScale reports -1.
    std::optional<float> minFaceScale;
    bool needsExpressionWeights = false;
    // Set and cleared together with externalFaceTexture by setExternalFaceTexture. While it is
    // set, the face comes from it, faceIndex plays no part in finding that face, and Head asks
    // nothing of the tracker.
    std::shared_ptr<Resources::FaceLandmarksProvider> externalFaceSource;
    std::shared_ptr<Primitives::Texture> externalFaceTexture;

    // The face the Head follows this frame: landmarks and face data, either may be null.
    struct Face {
        const Landmarks* landmarks = nullptr;
        const FaceData* data = nullptr;
    };

    // The current tracking frame, or null when there is no scene, no tracking system or no data
    // yet. Callers have to check it; it is fetched anew on each call and not stored.
    const Infrastructure::ITrackingFrame* frame() const {
        Scene* scene = head->getScene();
        Infrastructure::TrackingSystem* tracking =
            scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
        return tracking ? tracking->getTrackingData() : nullptr;
    }

    Face findFace() const {
        // An external source takes full precedence: if it has no landmarks the result is empty,
        // with no fallback to the tracked face.
        if (externalFaceSource) {
            if (externalFaceSource->getFaceLandmarksCoords().empty())
                return {};
            return {&externalFaceSource->getFaceLandmarks(), &externalFaceSource->getFaceData()};
        }
        const Infrastructure::ITrackingFrame* data = frame();
        if (!data)
            return {};
        return {data->getFaceLandmarks(slotOf(faceIndex)), data->getFaceData(slotOf(faceIndex))};
    }

    // The landmarks the (P) queries need, or their failure.
    const Landmarks& requireLandmarks() const {
        // Keeps two failures apart. The first is having no data at all, from the external source
        // or the tracker; the second, below, is having a frame with no face at the wanted index.
        if (externalFaceSource ? externalFaceSource->getFaceLandmarksCoords().empty() : frame() == nullptr)
            throw Exception("Head tracking data is not enabled");
        const Landmarks* landmarks = findFace().landmarks;
        if (!landmarks)
            throw Exception("Head is not tracked!");
        return *landmarks;
    }

    void setFaceMeshVersion(std::int32_t version) {
        if (version == faceMeshVersion)
            return;
        // A version can be set from unknown or dropped to unknown, but not swapped for another: -1
        // to 3 and 3 to -1 pass, 3 to 3 does nothing, and 3 to 2 calls fail.
        if (version != NO_VERSION && faceMeshVersion != NO_VERSION)
            fail("Face Mesh version can be changed only from unknown value");
        faceMeshVersion = version;
    }

    // The version an attachment type asks for, once the type is stored.
    void applyAttachmentRule() {
        // Eyeballs need a mesh above version 2. With no version chosen this asks for 3, versions 1
        // and 2 call fail, and 3 or higher is kept.
        if (isEyeball(attachmentPointType)) {
            if (faceMeshVersion < 1)
                setFaceMeshVersion(EYEBALL_MESH_VERSION);
            else if (faceMeshVersion <= LEGACY_MESH_VERSION)
                fail("Eyeballs aren't supported for legacy Face Mesh");
        } else if (attachmentPointType == AttachmentPointType::FaceMeshCenter) {
            // If a version other than 2 is already held, for example 3 from an eyeball type, this
            // goes through the check in setFaceMeshVersion and calls fail. Passing through
            // HeadCenter first clears the version, unless expression weights are needed.
            setFaceMeshVersion(LEGACY_MESH_VERSION);
        } else if (!needsExpressionWeights) {
            // The remaining types can do with the Candide pose, so the version is dropped.
            // Expression weights depend on their mesh version, so with that flag set it has to
            // stay.
            faceMeshVersion = NO_VERSION;
        }
    }

    bool isTracked() const {
        if (externalFaceSource)
            return !externalFaceSource->getFaceLandmarksCoords().empty();
        const Infrastructure::ITrackingFrame* data = frame();
        if (!data)
            return false;
        // The same index is used for both lists, so they must run in parallel: face data and
        // landmarks at one index describe one face.
        mAssert(data->getFaceDataCount() == data->getFaceLandmarkCount(), "inconsistent face count");
        const FaceData* face = data->getFaceData(slotOf(faceIndex));
        if (!face)
            return false;
        // What counts as tracked depends on the attachment point. An eye that is missing from the
        // face data makes the head untracked for that eye type even while the face itself is
        // found.
        switch (attachmentPointType) {
            case AttachmentPointType::RightEyeballCenter: return !face->rightEye.isNone();
            case AttachmentPointType::LeftEyeballCenter: return !face->leftEye.isNone();
            case AttachmentPointType::FaceMeshCenter: return !face->rawMesh.isNone();
            default: {
                const Landmarks* landmarks = data->getFaceLandmarks(slotOf(faceIndex));
                return landmarks && landmarks->isPerspectiveCandideSet;
            }
        }
    }

    // The barycentric point of the posed Candide, nothing when an index is outside it.
    std::optional<glm::vec3> barycentric(const Candide& candide) const {
        glm::vec3 sum(0.0f);
        for (std::size_t k = 0; k < 3; ++k) {
            // The sign is tested before the cast, since -1 as an unsigned size would be huge. One
            // bad index discards the whole point, as a sum of two corners would lie somewhere else
            // on the face.
            if (attachedBarycentricVertexIndexes[k] < 0 ||
                static_cast<std::size_t>(attachedBarycentricVertexIndexes[k]) >= candide.getVerticesCount())
                return std::nullopt;
            sum +=
                attachedBarycentricVertexWeights[k] * candide.getVertex3DPosition(attachedBarycentricVertexIndexes[k]);
        }
        // The sum is formed in Candide units and converted once at the end. Corners (0, 0, 0), (4,
        // 0, 0) and (0, 8, 0) with weights 0.5, 0.25 and 0.25 give (1, 2, 0) before the
        // conversion.
        return HeadConstants::CANDIDE_TO_SCENE * sum;
    }

    // Moves the object to the attachment point, trying a mesh or eye shape first and the Candide
    // second. Each early return leaves the transform as the last successful update set it, apart
    // from nothing being half written.
    void place() {
        const Face face = findFace();
        if (!face.landmarks)
            return;
        const Infrastructure::ITrackingFrame* data = frame();
        const BaseFaceMesh* baseMesh = data ? data->getBaseFaceMesh() : nullptr;
        // With a mesh above version 2 HeadCenter follows the raw mesh instead of the Candide. The
        // frame's mesh version decides this, not the version this Head asked for, so another
        // request can change which path is taken.
        const bool newMesh = baseMesh && baseMesh->version > LEGACY_MESH_VERSION;
        Transform* transform = head->getTransform();
        if (!transform)
            return;

        const RawShape3D* shape = nullptr;
        const AttachmentPointType type = attachmentPointType;
        if (face.data) {
            if (type == AttachmentPointType::LeftEyeballCenter)
                shape = &face.data->leftEye;
            else if (type == AttachmentPointType::RightEyeballCenter)
                shape = &face.data->rightEye;
            else if (type == AttachmentPointType::FaceMeshCenter ||
                     (type == AttachmentPointType::HeadCenter && newMesh))
                shape = &face.data->rawMesh;
            // A shape without data counts as absent. HeadCenter and FaceMeshCenter then go on to
            // the Candide below, while the eye types stop.
            if (shape && shape->isNone())
                shape = nullptr;
        }
        if (shape) {
            const SimilarityTransform3D<float>& t = shape->getTransform3D();
            // The shape's translation is used as it stands, without CANDIDE_TO_SCENE, which
            // applies to the Candide values further down.
            transform->setLocalPosition(translationOf(t));
            transform->setLocalRotation(quaternionOf(t));
            return;
        }
        // An eye without its shape has no place to derive.
        if (isEyeball(type))
            return;

        if (!face.landmarks->isPerspectiveCandideSet) {
            mAssert(false,
                    "Must be orthographic or Perspective Candide must be set for Head Component to update "
                    "transform\n");
            return;
        }
        const std::shared_ptr<Candide> candide = face.landmarks->getCandideWithPerspectiveParams();
        if (!candide)
            return;
        const SimilarityTransform3D<float>& pose = candide->pose;
        const bool byVertices =
            type == AttachmentPointType::TriangleBarycentric || type == AttachmentPointType::FaceMeshCenter;
        std::optional<glm::vec3> point;
        // The point is worked out before the transform is touched. If it were done after
        // setLocalRotation, a bad vertex index would leave a new rotation with an old position.
        if (byVertices) {
            point = barycentric(*candide);
            if (!point)
                return;
        }

        glm::quat q = quaternionOf(pose);
        const float length = glm::length(q);
        // The offset formula below holds for unit quaternions, so the length is taken out first. A
        // zero or NaN length gives the identity.
        q = length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        transform->setLocalRotation(q);

        const glm::vec3 origin = HeadConstants::CANDIDE_TO_SCENE * translationOf(pose);
        glm::vec3 position = origin;
        if (type == AttachmentPointType::HeadCenter) {
            const glm::vec3 u(q.x, q.y, q.z);
            const glm::vec3 v = HEAD_CENTER_OFFSET;
            // Rotates the offset by q without building a matrix. With no rotation it stays (0,
            // -7.5, -9); after a half turn about Y (w = 0, u = (0, 1, 0)) the added term is (0, 0,
            // 18), which gives (0, -7.5, 9). So the centre stays inside the head as it turns.
            position = origin + v + 2.0f * (q.w * glm::cross(u, v) + glm::cross(u, glm::cross(u, v)));
        } else if (byVertices) {
            position = *point;
        }
        transform->setLocalPosition(position);
        // Reached on the Candide path alone: when a mesh or eye shape placed the object, the
        // method has already returned and no wireframe is drawn.
        if (enableHeadDebugRendering)
            drawWireframe(*candide);
    }

    void drawWireframe(const Candide& candide) const {
        Scene* scene = head->getScene();
        Infrastructure::DebugRenderSystem* debug =
            scene ? servicesOf(scene)->getSystem<Infrastructure::DebugRenderSystem>() : nullptr;
        if (!debug || !debug->getDebugRender())
            return;
        const Camera* camera = nullptr;
        // Walks up from the owner's parent to the nearest ancestor with a live, enabled
        // perspective camera. The break leaves the inner loop and the test on camera ends the
        // outer one; without a match nothing is drawn.
        for (SceneObject* object = head->getOwner() ? head->getOwner()->getParent() : nullptr; object && !camera;
             object = object->getParent()) {
            for (const auto& component : object->getComponents(Camera::typeNameString)) {
                const auto* candidate = dynamic_cast<const Camera*>(component.get());
                if (candidate && candidate->isEnabled() && !candidate->isDestroyed() &&
                    candidate->getCameraType() == CameraType::Perspective) {
                    camera = candidate;
                    break;
                }
            }
        }
        if (!camera || !camera->getTransform())
            return;
        const glm::vec3 origin = camera->getTransform()->getWorldPosition();
        std::vector<glm::vec3> vertices;
        candide.getVertices3DPosition(vertices);
        for (const auto& edge : candide.getEdges()) {
            const auto a = static_cast<std::size_t>(edge.first), b = static_cast<std::size_t>(edge.second);
            // Edges come from the model as index pairs. One that points outside the vertex list,
            // including a negative index turned huge by the cast, is skipped and the others are
            // still drawn.
            if (a >= vertices.size() || b >= vertices.size())
                continue;
            debug->getDebugRender()->drawLine(HeadConstants::CANDIDE_TO_SCENE * vertices[a] + origin,
                                              HeadConstants::CANDIDE_TO_SCENE * vertices[b] + origin,
                                              glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
        }
    }

    // The face lookup of every face query, with its warnings: no frame yet, or a face index past
    // the tracked faces.
    const FaceData* frameFaceData() const {
        // This looks at the tracking frame and not at externalFaceSource, so expression weights
        // come from the tracker even when an external texture places the head.
        const Infrastructure::ITrackingFrame* data = frame();
        if (!data) {
            BV_LOG_WARNING("Tracking data is not ready\n");
            return nullptr;
        }
        // The count is widened to a signed type so that a negative faceIndex compares correctly.
        // With two faces, index 1 goes on and index 2 warns; a negative index returns null without
        // a warning.
        const auto count = static_cast<std::int64_t>(data->getFaceDataCount());
        if (faceIndex >= count) {
            BV_LOG_WARNING("Querying face with too large index. Faces count %d, querying face %d\n",
                           static_cast<int>(count), faceIndex);
            return nullptr;
        }
        return faceIndex < 0 ? nullptr : data->getFaceData(slotOf(faceIndex));
    }

    const BaseFaceMesh* expressionMesh() const {
        const Infrastructure::ITrackingFrame* data = frame();
        if (!data) {
            BV_LOG_WARNING("Tracking data is not ready\n");
            return nullptr;
        }
        const BaseFaceMesh* mesh = data->getBaseFaceMesh();
        if (!mesh) {
            BV_LOG_WARNING("Base face mesh is not available\n");
            return nullptr;
        }
        // The version must match exactly, so a newer mesh is refused as well as an older one.
        // Callers get null for each of the three failures and can tell them apart in the log
        // alone.
        if (mesh->version != HeadConstants::EXPRESSION_MESH_VERSION) {
            BV_LOG_WARNING("Wrong face mesh version in tracking data. Expected %d, actual %d\n",
                           HeadConstants::EXPRESSION_MESH_VERSION, mesh->version);
            return nullptr;
        }
        return mesh;
    }
};

Head::Head(const BV::uid& id) : Component(id), impl_(std::make_unique<Impl>(this)) {}

Head::~Head() = default;

bool Head::isOfType(std::string_view name) const { return name == typeNameString || Component::isOfType(name); }

void Head::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    Impl& d = *impl_;
    // Stored unsigned and cast back, the reverse of write. The range is not checked here as it is
    // in setFaceIndex, so later code has to cope with an index outside it.
    d.faceIndex = static_cast<std::int32_t>(context->readUInt32(Keys::FACE_INDEX, 0));
    // The version and the expression flag must both be in place before applyAttachmentRule, which
    // compares the first with the attachment type and consults the second before dropping it.
    d.setFaceMeshVersion(context->readInt32(Keys::FACE_MESH_VERSION, NO_VERSION));
    d.needsExpressionWeights = context->readBool(Keys::NEEDS_EXPRESSION_WEIGHTS, false);
    d.attachmentPointType = static_cast<AttachmentPointType>(context->readInt32(Keys::ATTACHMENT_POINT_TYPE, 0));
    d.applyAttachmentRule();
    // The triangle's keys are looked up for this type alone, matching write. For other types the
    // indexes and weights keep the values they had.
    if (d.attachmentPointType == AttachmentPointType::TriangleBarycentric) {
        d.attachedBarycentricVertexIndexes[0] = static_cast<std::int32_t>(context->readUInt32(Keys::INDEX_0, 0));
        d.attachedBarycentricVertexWeights[0] = context->readFloat(Keys::WEIGHT_0, 0.0f);
        d.attachedBarycentricVertexIndexes[1] = static_cast<std::int32_t>(context->readUInt32(Keys::INDEX_1, 0));
        d.attachedBarycentricVertexWeights[1] = context->readFloat(Keys::WEIGHT_1, 0.0f);
        d.attachedBarycentricVertexIndexes[2] = static_cast<std::int32_t>(context->readUInt32(Keys::INDEX_2, 0));
        d.attachedBarycentricVertexWeights[2] = context->readFloat(Keys::WEIGHT_2, 0.0f);
        checkWeightSum(d.attachedBarycentricVertexWeights[0], d.attachedBarycentricVertexWeights[1],
                       d.attachedBarycentricVertexWeights[2]);
    }
    d.enableHeadDebugRendering = context->readBool(Keys::DEBUG_RENDERING, false);
    // Tested for presence instead of read with a default, so that a scene without the key keeps
    // the limit unset. The value is taken as saved, without the clamp of setMinFaceScale.
    if (context->hasValue(Keys::MIN_FACE_SCALE))
        d.minFaceScale = context->readFloat(Keys::MIN_FACE_SCALE);
}

void Head::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    const Impl& d = *impl_;
    context->writeUInt32(Keys::FACE_INDEX, static_cast<std::uint32_t>(d.faceIndex));
    // An unknown version is left out, and read falls back to NO_VERSION when the key is missing,
    // so the state survives a round trip.
    if (d.faceMeshVersion >= 1)
        context->writeInt32(Keys::FACE_MESH_VERSION, d.faceMeshVersion);
    context->writeBool(Keys::NEEDS_EXPRESSION_WEIGHTS, d.needsExpressionWeights);
    context->writeInt32(Keys::ATTACHMENT_POINT_TYPE, static_cast<std::int32_t>(d.attachmentPointType));
    if (d.attachmentPointType == AttachmentPointType::TriangleBarycentric) {
        context->writeUInt32(Keys::INDEX_0, static_cast<std::uint32_t>(d.attachedBarycentricVertexIndexes[0]));
        context->writeFloat(Keys::WEIGHT_0, d.attachedBarycentricVertexWeights[0]);
        context->writeUInt32(Keys::INDEX_1, static_cast<std::uint32_t>(d.attachedBarycentricVertexIndexes[1]));
        context->writeFloat(Keys::WEIGHT_1, d.attachedBarycentricVertexWeights[1]);
        context->writeUInt32(Keys::INDEX_2, static_cast<std::uint32_t>(d.attachedBarycentricVertexIndexes[2]));
        context->writeFloat(Keys::WEIGHT_2, d.attachedBarycentricVertexWeights[2]);
        // setAttachedBarycentricVertexWeights accepts any sum, so weights set at run time that do
        // not add up to 1 are refused here, by an exception out of write.
        checkWeightSum(d.attachedBarycentricVertexWeights[0], d.attachedBarycentricVertexWeights[1],
                       d.attachedBarycentricVertexWeights[2]);
    }
    context->writeBool(Keys::DEBUG_RENDERING, d.enableHeadDebugRendering);
    if (d.minFaceScale)
        context->writeFloat(Keys::MIN_FACE_SCALE, *d.minFaceScale);
}

Component* Head::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Head(copyUid(context));
    registerCopy(target, copy);
    // Values are assigned one by one into the Impl that the new Head made for itself. Assigning
    // the whole Impl would also copy its head pointer and tie the copy to the original.
    Impl& c = *copy->impl_;
    c.faceIndex = impl_->faceIndex;
    c.attachmentPointType = impl_->attachmentPointType;
    c.attachedBarycentricVertexIndexes = impl_->attachedBarycentricVertexIndexes;
    c.attachedBarycentricVertexWeights = impl_->attachedBarycentricVertexWeights;
    c.enableHeadDebugRendering = impl_->enableHeadDebugRendering;
    return copy;
}

std::string Head::toString() const {
    const glm::quat r = getTransform() ? getTransform()->getLocalRotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const float x = r.x, y = r.y, z = r.z, w = r.w;
    const float rx = std::atan2(2 * (w * x + y * z), w * w - x * x - y * y + z * z);
    // Rounding may take the sine just beyond 1, where asin returns NaN, so it is clamped. A
    // quarter turn about Y (w = y = 0.7071) gives -2 * (0 - 0.5) = 1 and so 1.5708 radians.
    const float ry = std::asin(std::min(1.0f, std::max(-1.0f, -2 * (x * z - w * y))));
    const float rz = std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z);
    return Component::toString() + ", faceIndex: " + std::to_string(impl_->faceIndex) +
           ", facesCount: " + std::to_string(getFacesCount()) + ", head rotations X: " + NumberText::fixed(rx) +
           ", Y: " + NumberText::fixed(ry) + ", Z: " + NumberText::fixed(rz);
}

void Head::onAwake() {
    if (Scene* scene = getScene())
        init(scene);
}

void Head::onUpdate() { impl_->place(); }

// With an external face texture the head needs nothing from the tracker, so it reports no
// requirement, in line with the early return in updateTrackingParameters.
uint32_t Head::getTrackingRequirement() const { return impl_->externalFaceSource ? 0 : Features::FACE_TRACKING; }

// Merges this head's needs into parameters that may already carry other requests: mask bits are
// added, the minimum face height can go down but not up, and the face count can go up but not
// down.
void Head::updateTrackingParameters(TrackingParameters& parameters) const {
    const Impl& d = *impl_;
    if (d.externalFaceSource)
        return;
    auto& face = parameters.faceParameters;
    if (d.faceMeshVersion == NO_VERSION) {
        face.requirementMask |= Features::Requirement::CANDIDE_PERSPECTIVE;
    } else {
        face.requirementMask |=
            isEyeball(d.attachmentPointType) ? Features::Requirement::EYEBALLS : Features::Requirement::FACE_MESH;
        face.faceMeshVersion = d.faceMeshVersion;
        // Choosing a mesh version replaces the Candide request above. Expression weights can be
        // combined with attachment types that are placed by the Candide, so here both are
        // requested.
        if (d.needsExpressionWeights)
            face.requirementMask |= Features::Requirement::CANDIDE_PERSPECTIVE;
    }
    // Being compared first, a limit of NaN changes nothing, since the comparison is false.
    if (d.minFaceScale && *d.minFaceScale < face.minFaceHeight)
        face.minFaceHeight = *d.minFaceScale;
    // A scene file may hold any index: never ask for more than 128 faces.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(static_cast<std::uint32_t>(d.faceIndex), HeadConstants::MAX_FACE_INDEX) + 1;
    // An index of 3 needs four faces. An index of -1 from a scene file becomes 4294967295 as
    // unsigned and is capped before the 1 is added. The 64-bit type matches numberOfFaces, as
    // std::max needs equal types.
    face.numberOfFaces = std::max(face.numberOfFaces, wanted);
}

void Head::onTrackingDataUpdated(const Infrastructure::ITrackingFrame*) {
    // The owner is switched off while the attachment point is untracked and on again when it
    // returns. getPosition and getBarycentricPos read this switch and return zero while it is off.
    if (SceneObject* owner = getOwner())
        owner->setSystemEnabled(impl_->isTracked());
}

void Head::setFaceIndex(std::int32_t index) {
    if (index < 0 || index > HeadConstants::MAX_FACE_INDEX)
        throw Exception("Face index is out of range");
    impl_->faceIndex = index;
}

std::int32_t Head::getFaceIndex() const { return impl_->faceIndex; }

void Head::setMinFaceScale(float scale) {
    // Values are pulled into 0 to 1, so 1.5 is stored as 1 and -2 as 0. NaN is kept as it is.
    impl_->minFaceScale = std::isnan(scale) ? scale : std::clamp(scale, 0.0f, 1.0f);
}

// The setter cannot store -1, so after it has been called the result is distinct from this answer
// for an unset limit.
float Head::getMinFaceScale() const { return impl_->minFaceScale.value_or(-1.0f); }

void Head::setAttachmentPointType(AttachmentPointType type) {
    // The type must be stored first, because applyAttachmentRule works from the stored value. It
    // may call fail when the mesh version already held does not suit the new type.
    impl_->attachmentPointType = type;
    impl_->applyAttachmentRule();
}

void Head::setAttachmentPointTypeStr(const std::string& name) {
    for (const NamedType& entry : TYPE_NAMES)
        if (name == entry.name) {
            setAttachmentPointType(entry.type);
            return;
        }
    throw Exception("N\\A");
}

AttachmentPointType Head::getAttachmentPointType() const { return impl_->attachmentPointType; }

void Head::setAttachedBarycentricVertexIndexes(std::int32_t i0, std::int32_t i1, std::int32_t i2) {
    // Nothing is checked here, as the vertex count is not known until a Candide arrives. An index
    // outside it makes barycentric return nothing, and place then leaves the transform alone.
    impl_->attachedBarycentricVertexIndexes = {i0, i1, i2};
}

void Head::getAttachedBarycentricVertexIndexes(std::int32_t& i0, std::int32_t& i1, std::int32_t& i2) const {
    i0 = impl_->attachedBarycentricVertexIndexes[0];
    i1 = impl_->attachedBarycentricVertexIndexes[1];
    i2 = impl_->attachedBarycentricVertexIndexes[2];
}

void Head::setAttachedBarycentricVertexWeights(float w0, float w1, float w2) {
    impl_->attachedBarycentricVertexWeights = {w0, w1, w2};
}

void Head::getAttachedBarycentricVertexWeights(float& w0, float& w1, float& w2) const {
    w0 = impl_->attachedBarycentricVertexWeights[0];
    w1 = impl_->attachedBarycentricVertexWeights[1];
    w2 = impl_->attachedBarycentricVertexWeights[2];
}

void Head::setNeedsExpressionWeights() {
    // The flag keeps applyAttachmentRule from dropping the version when the attachment type
    // changes later. The next line calls fail if a different version is already held.
    impl_->needsExpressionWeights = true;
    impl_->setFaceMeshVersion(HeadConstants::EXPRESSION_MESH_VERSION);
}

void Head::setHeadDebugRendering(bool value) { impl_->enableHeadDebugRendering = value; }

bool Head::getHeadDebugRendering() const { return impl_->enableHeadDebugRendering; }

std::int32_t Head::getFaceMeshVersion() const { return impl_->faceMeshVersion; }

void Head::setExternalFaceTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    Impl& d = *impl_;
    // The old source is dropped before the new texture is examined. Passing null therefore returns
    // the head to the tracker, and so does a texture of the wrong kind, which also throws.
    d.externalFaceSource.reset();
    d.externalFaceTexture.reset();
    if (!texture)
        return;
    auto source = std::dynamic_pointer_cast<Resources::FaceLandmarksProvider>(texture->getProvider());
    // The cast gives null for a missing provider as well as for one that supplies no face
    // landmarks, so both end here.
    if (!source)
        throw Exception("Wrong texture set. External image texture was expected.");
    d.externalFaceSource = std::move(source);
    d.externalFaceTexture = texture;
    if (Scene* scene = getScene())
        if (auto* client = servicesOf(scene)->getSystem<Infrastructure::ClientInterfaceSystem>())
            client->setFaceMeshRequirements(true);
}

std::shared_ptr<Primitives::Texture> Head::getExternalFaceTexture() const { return impl_->externalFaceTexture; }

std::int32_t Head::getFacesCount() const {
    // Counts the faces in the tracking frame, not the external texture's face, so with a texture
    // set it can be 0 while landmarks are available.
    const Infrastructure::ITrackingFrame* data = impl_->frame();
    return data ? static_cast<std::int32_t>(data->getFaceLandmarkCount()) : 0;
}

glm::vec2 Head::getPosition2d(std::int32_t index) const {
    const Landmarks& landmarks = impl_->requireLandmarks();
    if (index < 0 || static_cast<std::size_t>(index) >= landmarks.points.size())
        throw Exception(formatIndexError(index, landmarks.points.size()));
    const glm::vec2 size(static_cast<float>(landmarks.size.width), static_cast<float>(landmarks.size.height));
    // Landmarks are stored in pixels and returned as fractions of the image size: (320, 120) in a
    // 640 by 480 image gives (0.5, 0.25).
    return landmarks.points[static_cast<std::size_t>(index)] / size;
}

std::vector<glm::vec2> Head::getLandmarks() const {
    // Uses findFace directly, so a missing face gives an empty list where getPosition2d would
    // throw. getLandmarkCount follows the same rule and returns 0.
    const Landmarks* landmarks = impl_->findFace().landmarks;
    if (!landmarks)
        return {};
    const glm::vec2 size(static_cast<float>(landmarks->size.width), static_cast<float>(landmarks->size.height));
    std::vector<glm::vec2> points;
    points.reserve(landmarks->points.size());
    for (const glm::vec2& point : landmarks->points)
        points.push_back(point / size);
    return points;
}

std::int32_t Head::getLandmarkCount() const {
    const Landmarks* landmarks = impl_->findFace().landmarks;
    return landmarks ? static_cast<std::int32_t>(landmarks->points.size()) : 0;
}

glm::vec2 Head::getSize() const {
    const Landmarks& landmarks = impl_->requireLandmarks();
    // Throws without a face, through requireLandmarks, but returns zero for a face with no points,
    // so getFaceSize is not asked to measure an empty set.
    return landmarks.points.empty() ? glm::vec2(0.0f) : landmarks.getFaceSize();
}

glm::quat Head::getRotation() const {
    // Returns what the transform holds, so it needs no tracked face and keeps giving the last
    // rotation after the face is lost.
    return getTransform() ? getTransform()->getLocalRotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

glm::vec3 Head::getPosition(std::int32_t index) const {
    const Landmarks& landmarks = impl_->requireLandmarks();
    // The order of the checks decides the outcome: absent data throws first, a disabled owner then
    // gives zero, and a bad index throws only once the owner is enabled.
    if (getOwner() && !getOwner()->isSystemEnabled())
        return glm::vec3(0.0f);
    if (!landmarks.isPerspectiveCandideSet)
        fail("Must be orthographic or Perspective Candide must be set for Head Component to get position\n");
    const std::shared_ptr<Candide> candide = landmarks.getCandideWithPerspectiveParams();
    // A missing Candide counts as having no vertices, so the index check below throws before the
    // null pointer would be used.
    const std::size_t count = candide ? candide->getVerticesCount() : 0;
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        throw Exception(formatIndexError(index, count));
    return HeadConstants::CANDIDE_TO_SCENE * candide->getVertex3DPosition(index);
}

glm::vec3 Head::getBarycentricPos(const std::vector<glm::vec2>& terms) const {
    const Landmarks& landmarks = impl_->requireLandmarks();
    if (getOwner() && !getOwner()->isSystemEnabled())
        return glm::vec3(0.0f);
    if (!landmarks.isPerspectiveCandideSet)
        fail("Must be orthographic or Perspective Candide must be set for Head Component to get barycentric pos\n");
    const std::shared_ptr<Candide> candide = landmarks.getCandideWithPerspectiveParams();
    const std::size_t count = candide ? candide->getVerticesCount() : 0;
    glm::vec3 sum(0.0f);
    for (const glm::vec2& term : terms) {
        // In each term x is the vertex index and y its weight; a fraction in the index is cut off,
        // so 12.9 means vertex 12. Terms (4, 0.5) and (7, 0.5) give the midpoint of vertices 4 and
        // 7. The weights are used as given, with no check of their sum.
        const auto index = static_cast<std::int32_t>(term.x);
        if (index < 0 || static_cast<std::size_t>(index) >= count)
            throw Exception(formatIndexError(index, count));
        sum += term.y * candide->getVertex3DPosition(index);
    }
    return HeadConstants::CANDIDE_TO_SCENE * sum;
}

glm::vec2 Head::getBarycentricPos2d(const std::vector<glm::vec2>& terms) const {
    const Landmarks& landmarks = impl_->requireLandmarks();
    glm::vec2 sum(0.0f);
    for (const glm::vec2& term : terms) {
        const auto index = static_cast<std::int32_t>(term.x);
        if (index < 0 || static_cast<std::size_t>(index) >= landmarks.points.size())
            throw Exception(formatIndexError(index, landmarks.points.size()));
        sum += term.y * landmarks.points[static_cast<std::size_t>(index)];
    }
    // Returning here avoids the division, which would turn the zero sum into NaN if the image size
    // were zero.
    if (terms.empty())
        return sum;
    return sum / glm::vec2(static_cast<float>(landmarks.size.width), static_cast<float>(landmarks.size.height));
}

float Head::getExpressionWeight(std::int32_t index) const {
    const FaceData* face = impl_->frameFaceData();
    if (!face || face->rawMesh.isNone())
        return 0.0f;
    // A face without a fitted mesh gives an empty span, so the range check below refuses whatever
    // index was asked for and the warning shows a count of 0.
    const std::span<const float> weights =
        face->mesh.isNone() ? std::span<const float>() : face->mesh.getExpressionWeights();
    if (index < 0 || static_cast<std::size_t>(index) >= weights.size()) {
        BV_LOG_WARNING(
            "Trying to get expression value with too big index. Expression count %d, getting for expression %d\n",
            static_cast<int>(weights.size()), index);
        return 0.0f;
    }
    return weights[static_cast<std::size_t>(index)];
}

bool Head::hasExpressionWithName(const std::string& name) const {
    const BaseFaceMesh* mesh = impl_->expressionMesh();
    // False can mean an unknown name or that no mesh of the right version is there yet;
    // expressionMesh logs a warning in the second case.
    return mesh && mesh->expressionIndices.contains(name);
}

float Head::getExpressionWeightByName(const std::string& name) const {
    const BaseFaceMesh* mesh = impl_->expressionMesh();
    if (!mesh)
        return 0.0f;
    const auto found = mesh->expressionIndices.find(name);
    // Without a suitable mesh the answer is 0, but a name the mesh does not know throws. Callers
    // unsure of a name can ask hasExpressionWithName first.
    if (found == mesh->expressionIndices.end())
        throw Exception("unordered_map::at: key not found");
    // The mesh maps names to positions and the weights belong to the face, so the index lookup
    // does the rest with its own checks: a known name still gives 0 when the face is missing.
    return getExpressionWeight(found->second);
}

}  // namespace BV::Diorel::Components
