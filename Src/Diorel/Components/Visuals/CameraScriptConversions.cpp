/*
 * Wraps the templated script glue in plain functions, so callers can convert arguments and results
 * without including the reader and pusher headers. Readers all pass through one template that
 * picks the conversion by type, and pushers all end in make_script_object. The header only
 * forward-declares the texture and debug drawing classes; their full definitions are included here
 * for the conversions.
 */
#include "Src/Diorel/Components/Visuals/CameraScriptConversions.h"

#include "Src/Diorel/Components/Visuals/CameraRenderTargets.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Components {

namespace {
// The index is passed twice because argument n of a native call sits in stack slot n, counted from
// 0. The reader for T decides the result type, hence auto.
template <typename T>
auto readArgument(duk_context* ctx, int index) {
    return dukglue::detail::ArgReader<T>::read(ctx, index, index);
}
}  // namespace

std::shared_ptr<Primitives::Texture> readTextureArgument(duk_context* ctx, int index) {
    return readArgument<std::shared_ptr<Primitives::Texture>>(ctx, index);
}

glm::vec2 readVec2Argument(duk_context* ctx, int index) { return readArgument<glm::vec2>(ctx, index); }

glm::vec3 readVec3Argument(duk_context* ctx) { return readArgument<glm::vec3>(ctx, 0); }

// The caller chooses how the script object holds its target here; the two render target pushers
// below fix that to Strong.
void pushScriptObjectToScript(duk_context* ctx, const std::shared_ptr<Primitives::DebugRender>& object,
                              PtrType holding) {
    dukglue::detail::make_script_object(ctx, object, holding);
}

std::shared_ptr<Camera::ColorRenderTarget> readColorRenderTargetArgument(duk_context* ctx, int index) {
    return readArgument<std::shared_ptr<Camera::ColorRenderTarget>>(ctx, index);
}

std::shared_ptr<Camera::DepthStencilRenderTarget> readDepthStencilRenderTargetArgument(duk_context* ctx, int index) {
    return readArgument<std::shared_ptr<Camera::DepthStencilRenderTarget>>(ctx, index);
}

std::shared_ptr<Primitives::DebugRender> readDebugRenderArgument(duk_context* ctx, int index) {
    return readArgument<std::shared_ptr<Primitives::DebugRender>>(ctx, index);
}

std::vector<std::shared_ptr<Camera::ColorRenderTarget>> readColorRenderTargetsArgument(duk_context* ctx, int index) {
    return readArgument<std::vector<std::shared_ptr<Camera::ColorRenderTarget>>>(ctx, index);
}

// Braces evaluate left to right, so a bad vector in argument 0 is reported before the number in
// argument 1 is looked at.
std::pair<glm::vec2, float> readVec2AndNumberArguments(duk_context* ctx) {
    return {readArgument<glm::vec2>(ctx, 0), readArgument<float>(ctx, 1)};
}

std::pair<glm::vec3, float> readVec3AndNumberArguments(duk_context* ctx) {
    return {readArgument<glm::vec3>(ctx, 0), readArgument<float>(ctx, 1)};
}

// Held strongly, so the target lives on while a script keeps the object, even after a camera has
// dropped it.
void pushColorRenderTargetToScript(duk_context* ctx, const std::shared_ptr<Camera::ColorRenderTarget>& target) {
    dukglue::detail::make_script_object(ctx, target, PtrType::Strong);
}

void pushDepthStencilRenderTargetToScript(duk_context* ctx,
                                          const std::shared_ptr<Camera::DepthStencilRenderTarget>& target) {
    dukglue::detail::make_script_object(ctx, target, PtrType::Strong);
}

}  // namespace BV::Diorel::Components
