#pragma once
// The script conversions of the camera's script face that other script faces share:
// textures, render targets and debug drawing objects as shared arguments (null gives an
// empty reference, an object of another class too), vectors copied out of their argument,
// and pushers that leave null for an empty reference, else a new script object held as
// asked.

#include <memory>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Scripting/Duk/DukFwd.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

namespace BV::Diorel::Primitives {
class DebugRender;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Components {

std::shared_ptr<Primitives::Texture> readTextureArgument(duk_context* ctx, int index);
// Null, or an object that holds no vec2, fails naming the argument.
glm::vec2 readVec2Argument(duk_context* ctx, int index);
// Always argument 0.
glm::vec3 readVec3Argument(duk_context* ctx);
void pushScriptObjectToScript(duk_context* ctx, const std::shared_ptr<Primitives::DebugRender>& object,
                              PtrType holding);

std::shared_ptr<Camera::ColorRenderTarget> readColorRenderTargetArgument(duk_context* ctx, int index);
std::shared_ptr<Camera::DepthStencilRenderTarget> readDepthStencilRenderTargetArgument(duk_context* ctx, int index);
std::shared_ptr<Primitives::DebugRender> readDebugRenderArgument(duk_context* ctx, int index);
// A script array, each element read like a single colour target.
std::vector<std::shared_ptr<Camera::ColorRenderTarget>> readColorRenderTargetsArgument(duk_context* ctx, int index);
// Arguments 0 and 1.
std::pair<glm::vec2, float> readVec2AndNumberArguments(duk_context* ctx);
std::pair<glm::vec3, float> readVec3AndNumberArguments(duk_context* ctx);
void pushColorRenderTargetToScript(duk_context* ctx, const std::shared_ptr<Camera::ColorRenderTarget>& target);
void pushDepthStencilRenderTargetToScript(duk_context* ctx,
                                          const std::shared_ptr<Camera::DepthStencilRenderTarget>& target);

}  // namespace BV::Diorel::Components
