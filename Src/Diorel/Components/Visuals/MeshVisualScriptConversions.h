#pragma once
// The script conversions of the shared native objects that the mesh visuals take and give
// (render meshes, materials, passes, cameras, skins, blend shapes, screen transforms); other
// classes' script faces use the same ones. A reader gives argument `index` as a shared
// reference (null gives an empty one; the binding layer's argument failures otherwise); a
// pusher leaves null for an empty reference, else a new script object held as asked.

#include <memory>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

namespace BV::Diorel::Primitives {
class Material;
class Pass;
class RenderMesh;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Components {

class BlendShapes;
class Camera;
class ScreenTransform;
class Skin;

std::shared_ptr<Camera> readCameraArgument(duk_context* ctx, int index);
std::shared_ptr<Primitives::RenderMesh> readRenderMeshArgument(duk_context* ctx, int index);
void pushRenderMeshToScript(duk_context* ctx, const std::shared_ptr<Primitives::RenderMesh>& mesh, PtrType holding);
std::shared_ptr<Primitives::Material> readMaterialArgument(duk_context* ctx, int index);
void pushMaterialToScript(duk_context* ctx, const std::shared_ptr<Primitives::Material>& material, PtrType holding);
std::shared_ptr<Primitives::Pass> readPassArgument(duk_context* ctx, int index);
// The script object also carries the pass's dynamic parameters.
void pushPassToScript(duk_context* ctx, const std::shared_ptr<Primitives::Pass>& pass, PtrType holding);
std::shared_ptr<Skin> readSkinArgument(duk_context* ctx, int index);
std::shared_ptr<BlendShapes> readBlendShapesArgument(duk_context* ctx, int index);
void pushBlendShapesToScript(duk_context* ctx, const std::shared_ptr<BlendShapes>& blendShapes, PtrType holding);
std::shared_ptr<ScreenTransform> readScreenTransformArgument(duk_context* ctx, int index);
void pushScreenTransformToScript(duk_context* ctx, const std::shared_ptr<ScreenTransform>& transform, PtrType holding);

}  // namespace BV::Diorel::Components
