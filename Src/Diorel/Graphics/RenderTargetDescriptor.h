/*
 * Plain data without behavior. Each attachment list is a fixed array with its own count beside it,
 * so filling a slot means raising the matching count too. Textures are held by shared pointer, so
 * a descriptor keeps them alive.
 */
#pragma once
// What a render target draws into and how its attachments load and store.

#include "Src/Common/Graphics/INativeTexture.h"

#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace BV::Diorel::Rendering {

enum class StoreAction : std::uint32_t {
    Store = 0,
    StoreAndMultisampleResolve = 1,
    MultisampleResolve = 2,
    DontCare = 3
};
enum class LoadAction : std::uint32_t { Clear = 0, Load = 1, DontCare = 2 };

struct RenderTargetAttachment {
    std::shared_ptr<Graphics::INativeTexture> texture;
    std::uint32_t level = 0;
};

struct RenderTargetDescriptor {
    static constexpr std::uint32_t MAX_COLOR_ATTACHMENTS = 4;
    std::array<RenderTargetAttachment, MAX_COLOR_ATTACHMENTS> colorAttachments{};
    std::uint32_t colorAttachmentCount = 0;
    std::array<RenderTargetAttachment, MAX_COLOR_ATTACHMENTS> resolveAttachments{};
    std::uint32_t resolveAttachmentCount = 0;
    RenderTargetAttachment depthStencilAttachment;
    RenderTargetAttachment depthStencilResolveAttachment;
    LoadAction colorLoadAction = LoadAction::Clear;
    LoadAction depthLoadAction = LoadAction::Clear;
    std::array<glm::vec4, MAX_COLOR_ATTACHMENTS> clearColors{};
    // Starts at 1 while colorAttachmentCount starts at 0: a fresh descriptor already carries one
    // clear color but has no attachment to use it on.
    std::uint32_t clearColorCount = 1;
    float clearDepth = 1.0f;
    std::uint32_t clearStencil = 0;
};

}  // namespace BV::Diorel::Rendering
