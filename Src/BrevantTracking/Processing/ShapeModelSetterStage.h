#pragma once
// Gives every tracking session a 3D shape carrying the configured mesh model: a copy of
// the 3D shape in the source slot, else a new one, stored in the destination slot.

#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"

namespace BV {

class ShapeModelSetterStage : public PipelineStage {
    BV_OBJECT_HANDLE(ShapeModelSetterStage, PipelineStage)

public:
    ShapeModelSetterStage();
    // False when "ShapeModel" resolves to no mesh model.
    bool initialize(PipelineContext& context) override;
    bool execute(Frame& frame) override;

    MeshModel const& getModel() const;
    // "ShapeModel": a path text (looked up with findObjectByPath), a mesh model, or a
    // builder of one (its type undefined or the mesh model).
    Object getShapeModel() const;
    void setShapeModel(Object const& reference);
    static MeshModel resolveModel(Object const& reference, PipelineContext const& context);

    static Property const ShapeModelProperty;
};

}  // namespace BV
