/*
 * Builds a neutral face mesh from a mesh model and an optional skull regressor, and hands it to
 * frames. initialize() resolves the two properties to objects, checks their texture coordinates,
 * fills a new mesh and only then stores it in the stage's fields. execute() attaches the stored
 * pointer to a frame, so it needs an earlier successful initialize() to attach anything but null.
 * Since a new mesh replaces the pointer and leaves the old mesh untouched, frames handled earlier
 * keep theirs.
 */
#include "Src/Tracking/FaceTracking/BaseFaceMeshStage/BaseFaceMeshStage.h"

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"
#include "Src/Common/Log.h"

namespace BV {

// The defaults differ in effect: without a shape model initialize() fails, while the empty skull
// path simply means a face without a skull.
Property const BaseFaceMeshStage::ShapeModelProperty =
    Detail::makeProperty<BaseFaceMeshStage, Object>("ShapeModel", PropertyFlags::ORDINARY, None{});
Property const BaseFaceMeshStage::SkullRegressorPathProperty =
    Detail::makeProperty<BaseFaceMeshStage, Object>("SkullRegressorPath", PropertyFlags::ORDINARY, String());
// Set only by the stage, never parsed from a description; listed like the stage's other
// properties. It has no text form: the binary format passes over it, and the XML format
// writes it empty, which reads back as no mesh.
AttachedProperty const BaseFaceMeshStage::BaseMeshProperty =
    Detail::makeAttachedProperty<BaseFaceMeshStage, std::shared_ptr<BaseFaceMesh>>("BaseMesh", PropertyFlags::ORDINARY);

namespace {

BV_REGISTER_CLASS(BaseFaceMeshStage)

}  // namespace

template <>
struct ObjectFields<BaseFaceMeshStage> {
    // Null until an initialisation succeeds, then shared with the frames it was attached to.
    std::shared_ptr<BaseFaceMesh> mesh;
};

namespace {

using BaseFaceMeshStageFields = Detail::VirtualObjectFields<BaseFaceMeshStage>;
// Gives writable fields even for a const object, so the const getter and initialize() use the same
// access.
BaseFaceMeshStageFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<BaseFaceMeshStageFields>(object);
}

// A path looked up through the context, the object itself, or what a builder makes:
// the first of these that is a T.
template <class T>
T resolve(Object const& reference, PipelineContext const& context) {
    T resolved(None{});
    if (reference.isNone())
        return resolved;
    if (reference.classInfo() == typeid(String)) {
        String const& path = object_cast<String>(reference);
        // An empty path counts as nothing set and is not looked up.
        if (path.empty())
            return resolved;
        resolved = object_cast<T>(PipelineStage::findObjectByPath(Frame(None{}), context, path));
    }
    // Reached by a reference that is no text, and by a path that led to no T; a text is no T
    // either, so it stays None.
    if (resolved.isNone())
        resolved = object_cast<T>(reference);
    if (resolved.isNone() && isInstance<Builder>(reference)) {
        Polymorphic<Builder> builder(reference);
        // A builder that declares another type is skipped without building. One with an undefined
        // type is built, and the cast then decides whether the result is a T.
        Type built = builder->type();
        if (built == Type::undefined() || built == Type::of(typeid(T)))
            resolved = object_cast<T>(builder->build());
    }
    return resolved;
}

}  // namespace

BaseFaceMeshStage::BaseFaceMeshStage() {
    Detail::ObjectDetails::emplaceFields<BaseFaceMeshStageFields>(*this);
    Detail::ObjectDetails::setClass<BaseFaceMeshStage>(*this);
}

bool BaseFaceMeshStage::initialize(PipelineContext& context) {
    // A missing model ends the initialisation, but a skull that resolves to None does not: the
    // mesh is then the face alone.
    MeshModel const model = resolve<MeshModel>(getShapeModel(), context);
    if (model.isNone())
        return false;
    SkullRegressor const skull = resolve<SkullRegressor>(getSkullRegressorPath(), context);

    int const n = model.getLandmarkCount();
    std::span<Point<float> const> modelUvs = model.getTopology().getUVs();
    // Checked before the loops below, which read one texture coordinate per vertex without a
    // bounds check of their own.
    if (modelUvs.size() < static_cast<std::size_t>(n)) {
        BV_LOG_ERROR("BaseFaceMeshStage: the face mesh model has %zu texture coordinates for %d vertices\n",
                     modelUvs.size(), n);
        return false;
    }
    std::span<glm::vec3 const> skullVertices;
    std::span<Point<float> const> skullUvs;
    if (!skull.isNone()) {
        // The skull is given the face model before its vertices and topology are read. Its texture
        // coordinates must then cover face and skull together: 3 face and 5 skull vertices need at
        // least 8.
        skull.initializeModel(model);
        skullVertices = skull.getSkullVertices();
        skullUvs = skull.getSkullTopology().getUVs();
        if (skullUvs.size() < static_cast<std::size_t>(n) + skullVertices.size()) {
            BV_LOG_ERROR("BaseFaceMeshStage: the skull has %zu texture coordinates for %zu vertices\n", skullUvs.size(),
                         static_cast<std::size_t>(n) + skullVertices.size());
            return false;
        }
    }

    auto mesh = std::make_shared<BaseFaceMesh>();
    std::span<String const> names = model.getExpressionNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        mesh->expressionIndices[std::string(names[i].view())] = static_cast<std::int32_t>(i);

    // With every unit weight at zero the model evaluates to its mean shape.
    std::vector<float> const weights(static_cast<std::size_t>(model.getUnitCount()), 0.0f);
    std::vector<float> neutral(static_cast<std::size_t>(model.getCoordinateCount()), 0.0f);
    model.evaluate(weights, neutral);

    std::size_t const count = static_cast<std::size_t>(n);
    mesh->vertices.assign(count + skullVertices.size(), glm::vec3(0.0f));
    mesh->uvs.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        // The coordinates lie flat as x, y, z per vertex, so vertex 1 takes floats 3, 4 and 5.
        mesh->vertices[j] = {neutral[3 * j], neutral[3 * j + 1], neutral[3 * j + 2]};
        mesh->uvs[j] = {modelUvs[j].x, modelUvs[j].y};
    }
    if (!skull.isNone()) {
        mesh->topology = skull.getSkullTopology();
        // Skull vertices start right after the face's, so face vertex indices are the same with or
        // without a skull.
        std::copy(skullVertices.begin(), skullVertices.end(), mesh->vertices.begin() + static_cast<long>(count));
        // One entry per vertex of the whole mesh, face included, so skullUvs[j] belongs to
        // vertices[j]; uvs covers the face vertices only.
        mesh->skullUvs.resize(mesh->vertices.size());
        for (std::size_t j = 0; j < mesh->skullUvs.size(); ++j)
            mesh->skullUvs[j] = {skullUvs[j].x, skullUvs[j].y};
    } else {
        mesh->topology = model.getTopology();
    }
    // The last step, past every failing return, so a failed initialisation leaves the former mesh
    // current.
    fieldsOf(*this).mesh = std::move(mesh);
    return true;
}

bool BaseFaceMeshStage::execute(Frame& frame) {
    // Attaches the pointer, not a copy of the mesh, so frames between two initialisations share
    // one mesh that must not be edited through any of them.
    setBaseMesh(frame, fieldsOf(*this).mesh);
    return true;
}

// The result of initialize() is not passed on: after a failure the caller gets the mesh of an
// earlier success, or null if there was none. Both properties keep the new paths either way.
std::shared_ptr<BaseFaceMesh> BaseFaceMeshStage::loadBaseMesh(String const& modelPath, String const& skullPath) {
    setShapeModel(modelPath);
    setSkullRegressorPath(skullPath);
    PipelineContext context;
    initialize(context);
    return getCurrentMesh();
}

std::shared_ptr<BaseFaceMesh> BaseFaceMeshStage::getCurrentMesh() const { return fieldsOf(*this).mesh; }

Object BaseFaceMeshStage::getShapeModel() const { return Detail::readValue<Object>(*this, ShapeModelProperty); }
void BaseFaceMeshStage::setShapeModel(Object const& reference) {
    Detail::writeValue(*this, ShapeModelProperty, reference);
}
Object BaseFaceMeshStage::getSkullRegressorPath() const {
    return Detail::readValue<Object>(*this, SkullRegressorPathProperty);
}
void BaseFaceMeshStage::setSkullRegressorPath(Object const& reference) {
    Detail::writeValue(*this, SkullRegressorPathProperty, reference);
}

std::shared_ptr<BaseFaceMesh> BaseFaceMeshStage::getBaseMesh(Object const& object) {
    return Detail::readValue<std::shared_ptr<BaseFaceMesh>>(object, BaseMeshProperty);
}
void BaseFaceMeshStage::setBaseMesh(Object& object, std::shared_ptr<BaseFaceMesh> mesh) {
    Detail::writeValue(object, BaseMeshProperty, mesh);
}

}  // namespace BV
