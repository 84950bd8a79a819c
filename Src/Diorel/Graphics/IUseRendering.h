#pragma once
// A scene entity that draws in the renderer's pre-render step, before the chains.

namespace BV::Diorel::Rendering {

class IRenderer;

class IUseRendering {
public:
    virtual ~IUseRendering() = default;
    virtual void render(IRenderer& renderer) = 0;
};

}  // namespace BV::Diorel::Rendering
