/*
 * Gives the glue layer's templated conversions plain function names, one or two per native type.
 * Readers all go through readShared and pushers through make_script_object, so null handling and
 * type checks are left to the glue. The complete class definitions are included here, which lets
 * users of the header manage with forward declarations.
 */
#include "Src/Diorel/Components/Visuals/MeshVisualScriptConversions.h"

#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Components {

namespace {
// The glue reader takes two positions, and both get the same index. T must be a complete type
// here, so a new reader also needs its class header included above.
template <typename T>
std::shared_ptr<T> readShared(duk_context* ctx, int index) {
    return dukglue::detail::ArgReader<std::shared_ptr<T>>::read(ctx, index, index);
}
}  // namespace

std::shared_ptr<Camera> readCameraArgument(duk_context* ctx, int index) { return readShared<Camera>(ctx, index); }

std::shared_ptr<Primitives::RenderMesh> readRenderMeshArgument(duk_context* ctx, int index) {
    return readShared<Primitives::RenderMesh>(ctx, index);
}

// The holding mode is passed on unchanged: the caller decides how the script object holds the
// mesh.
void pushRenderMeshToScript(duk_context* ctx, const std::shared_ptr<Primitives::RenderMesh>& mesh, PtrType holding) {
    dukglue::detail::make_script_object(ctx, mesh, holding);
}

std::shared_ptr<Primitives::Material> readMaterialArgument(duk_context* ctx, int index) {
    return readShared<Primitives::Material>(ctx, index);
}

void pushMaterialToScript(duk_context* ctx, const std::shared_ptr<Primitives::Material>& material, PtrType holding) {
    dukglue::detail::make_script_object(ctx, material, holding);
}

std::shared_ptr<Primitives::Pass> readPassArgument(duk_context* ctx, int index) {
    return readShared<Primitives::Pass>(ctx, index);
}

// Passes are handed over like the other types; the dynamic parameters on the script object come
// from the glue.
void pushPassToScript(duk_context* ctx, const std::shared_ptr<Primitives::Pass>& pass, PtrType holding) {
    dukglue::detail::make_script_object(ctx, pass, holding);
}

// Skins, like cameras, have a reader but no pusher here.
std::shared_ptr<Skin> readSkinArgument(duk_context* ctx, int index) { return readShared<Skin>(ctx, index); }

std::shared_ptr<BlendShapes> readBlendShapesArgument(duk_context* ctx, int index) {
    return readShared<BlendShapes>(ctx, index);
}

void pushBlendShapesToScript(duk_context* ctx, const std::shared_ptr<BlendShapes>& blendShapes, PtrType holding) {
    dukglue::detail::make_script_object(ctx, blendShapes, holding);
}

std::shared_ptr<ScreenTransform> readScreenTransformArgument(duk_context* ctx, int index) {
    return readShared<ScreenTransform>(ctx, index);
}

void pushScreenTransformToScript(duk_context* ctx, const std::shared_ptr<ScreenTransform>& transform, PtrType holding) {
    dukglue::detail::make_script_object(ctx, transform, holding);
}

}  // namespace BV::Diorel::Components
