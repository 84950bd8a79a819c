// The script face every mesh visual shares: materials and main pass, render mesh, the
// deformer links, layout and shadow settings, and fitting to a camera.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

const std::string& BaseMeshVisual::getRenderMeshName() const {
    // The conditional yields a temporary shared pointer, whose life the const reference extends to
    // the end of the function.
    const auto& provider = renderMesh_ ? renderMesh_->getProvider() : nullptr;
    auto mesh = provider ? provider->getOrLoadMesh() : nullptr;
    // A non-null mesh implies a non-null render mesh, which the return below relies on. Asking for
    // the name can load the mesh.
    if (!mesh || mesh->getTotalVertexCount() == 0)
        throw Exception("Can't snap without mesh");
    return renderMesh_->getName();
}

void BaseMeshVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = BaseMeshVisual;
    binder.beginClass<BaseMeshVisual, Visual>("BaseMeshVisual", PUBLIC);
    binder.addProperty("meshShadowMode", &Self::getMeshShadowMode, &Self::setMeshShadowMode, PUBLIC);
    // The setter is virtual, so a script write reaches the override of a derived visual.
    binder.addProperty(
        "shadowColor", &Self::getShadowColor, [](Self& self, const glm::vec4& color) { self.setShadowColor(color); },
        PUBLIC);
    binder.addProperty("shadowDensity", &Self::getShadowDensity, &Self::setShadowDensity, PUBLIC);
    // The setter checks the range, so a number of 6 or more coming from a script throws.
    binder.addProperty("stretchMode", &Self::getStretchMode, &Self::setStretchMode, PUBLIC);
    binder.addProperty("verticalAlignment", &Self::getVerticalAlignment, &Self::setVerticalAlignment, PUBLIC);
    binder.addProperty("horizontalAlignment", &Self::getHorizontalAlignment, &Self::setHorizontalAlignment, PUBLIC);
    binder.addProperty("extentsTarget", &Self::getExtentsTargetForScript, &Self::setExtentsTarget, PUBLIC);
    binder.addMethod("snap", &Self::snap, PUBLIC);
    binder.addMethod("getRenderMesh", &Self::getRenderMeshForScript, INTERNAL);
    binder.addMethod("setRenderMesh", &Self::setRenderMesh, RESTRICTED);
    // The same accessors as the two methods above, but offered to scripts as a PUBLIC property.
    binder.addProperty("mesh", &Self::getRenderMeshForScript, &Self::setRenderMesh, PUBLIC);
    binder.addMethod("getRenderMeshName", &Self::getRenderMeshName, INTERNAL);
    // The deformer links are held weakly: setting one from a script does not keep the component
    // alive, and blendShape reads null once it has gone.
    binder.addMethod("setSkin", &Self::setSkin, PUBLIC);
    binder.addMethod("setBlendShape", &Self::setBlendShapes, PUBLIC);
    binder.addProperty("blendShape", &Self::getBlendShapesForScript, &Self::setBlendShapes, INTERNAL);
    binder.addMethod("getMaterialsCount", &Self::getMaterialCount, PUBLIC);
    // Indices run from 0 to the count minus 1; with two materials, index 2 throws.
    binder.addMethod("getMaterial", &Self::getMaterialForScript, PUBLIC);
    binder.addMethod("addMaterial", &Self::addMaterial, PUBLIC);
    binder.addMethod("clearMaterials", &Self::clearMaterials, PUBLIC);
    binder.addProperty("mainMaterial", &Self::getMainMaterialForScript, &Self::setMainMaterial, PUBLIC);
    // The setter throws for every value, so scripts can read the main pass but an assignment fails
    // with a message.
    binder.addProperty("mainPass", &Self::getMainPassForScript, &Self::setMainPass, PUBLIC);
    binder.endClass();

    // The numbers are written out by hand and must stay equal to the StretchMode enumerators,
    // because the setter receives them as that type.
    binder.beginScope("StretchMode", PUBLIC);
    binder.addEnumValue("Fit", 0, PUBLIC);
    binder.addEnumValue("Fill", 1, PUBLIC);
    binder.addEnumValue("Stretch", 2, PUBLIC);
    binder.addEnumValue("FitHeight", 3, PUBLIC);
    binder.addEnumValue("FitWidth", 4, PUBLIC);
    binder.addEnumValue("FillAndCut", 5, PUBLIC);
    // A second name for value 5, so both spellings select FillAndCut; this one has RESTRICTED
    // visibility.
    binder.addEnumValue("FillNCut", 5, RESTRICTED);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
