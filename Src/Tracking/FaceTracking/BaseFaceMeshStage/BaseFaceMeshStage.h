#pragma once
// The pipeline stage that builds the neutral face mesh once per pipeline initialisation
// (the face mesh model's mean shape, then a skull regressor's vertices when one is set)
// and attaches it to every frame it processes as "BaseMesh".

#include <memory>

#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/FaceModel/FaceData.h"

namespace BV {

class BaseFaceMeshStage : public PipelineStage {
    BV_OBJECT_HANDLE(BaseFaceMeshStage, PipelineStage)

public:
    BaseFaceMeshStage();
    // Builds a new mesh and makes it current. False, keeping the current mesh, when
    // "ShapeModel" names no mesh model or its topology lacks a texture coordinate per
    // vertex (the latter logged).
    bool initialize(PipelineContext& context) override;
    // Attaches the current mesh (null before the first good initialisation).
    bool execute(Frame& frame) override;

    // Without a pipeline: the two paths as "ShapeModel" and "SkullRegressorPath", then an
    // initialisation with an empty context; the current mesh afterwards.
    std::shared_ptr<BaseFaceMesh> loadBaseMesh(String const& modelPath, String const& skullPath);

    std::shared_ptr<BaseFaceMesh> getCurrentMesh() const;
    // "ShapeModel": a path text, a mesh model or a builder of one.
    Object getShapeModel() const;
    void setShapeModel(Object const& reference);
    // "SkullRegressorPath": a path text, a skull regressor or a builder of one.
    Object getSkullRegressorPath() const;
    void setSkullRegressorPath(Object const& reference);

    // The object's attached "BaseMesh"; null when it has none.
    static std::shared_ptr<BaseFaceMesh> getBaseMesh(Object const& object);
    static void setBaseMesh(Object& object, std::shared_ptr<BaseFaceMesh> mesh);

    static Property const ShapeModelProperty;
    static Property const SkullRegressorPathProperty;
    static AttachedProperty const BaseMeshProperty;
};

}  // namespace BV
