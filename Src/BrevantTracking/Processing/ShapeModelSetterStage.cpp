#include "Src/BrevantTracking/Processing/ShapeModelSetterStage.h"

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace BV {

Property const ShapeModelSetterStage::ShapeModelProperty =
    Detail::makeProperty<ShapeModelSetterStage, Object>("ShapeModel", PropertyFlags::ORDINARY, None{});

template <>
struct ObjectFields<ShapeModelSetterStage> {
    MeshModel model{None{}};
};

namespace {

using ShapeModelSetterFields = Detail::VirtualObjectFields<ShapeModelSetterStage>;
ShapeModelSetterFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<ShapeModelSetterFields>(object);
}
}  // namespace

ShapeModelSetterStage::ShapeModelSetterStage() {
    Detail::ObjectDetails::emplaceFields<ShapeModelSetterFields>(*this);
    Detail::ObjectDetails::setClass<ShapeModelSetterStage>(*this);
}

MeshModel ShapeModelSetterStage::resolveModel(Object const& reference, PipelineContext const& context) {
    MeshModel model(None{});
    if (reference.isNone())
        return model;
    if (reference.classInfo() == typeid(String))
        model = object_cast<MeshModel>(findObjectByPath(Frame(None{}), context, object_cast<String>(reference)));
    if (model.isNone())
        model = object_cast<MeshModel>(reference);
    if (model.isNone() && isInstance<Builder>(reference)) {
        Polymorphic<Builder> builder(reference);
        Type built = builder->type();
        if (built == Type::undefined() || built == Type::of(typeid(MeshModel)))
            model = object_cast<MeshModel>(builder->build());
    }
    return model;
}

bool ShapeModelSetterStage::initialize(PipelineContext& context) {
    fieldsOf(*this).model = resolveModel(getShapeModel(), context);
    return !fieldsOf(*this).model.isNone();
}

bool ShapeModelSetterStage::execute(Frame& frame) {
    MeshModel const& model = fieldsOf(*this).model;
    int src = TrackingSession::getSrcShapeId(*this);
    int dst = TrackingSession::getDstShapeId(*this);
    for (TrackingSession& session : TrackingSession::getOrCreateSessions(frame)) {
        // A slot of another kind has no 3D shape to carry the model: start afresh.
        Shape3D shape = src >= 0 && session.hasShape(src) ? object_cast<Shape3D>(session.getShape(src)) : Shape3D();
        if (shape.isNone())
            shape = Shape3D();
        shape.setModel(model);
        session.setShape(dst, shape);
    }
    return true;
}

MeshModel const& ShapeModelSetterStage::getModel() const { return fieldsOf(*this).model; }
Object ShapeModelSetterStage::getShapeModel() const { return Detail::readValue<Object>(*this, ShapeModelProperty); }
void ShapeModelSetterStage::setShapeModel(Object const& reference) {
    Detail::writeValue(*this, ShapeModelProperty, reference);
}

}  // namespace BV
