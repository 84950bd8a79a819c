#pragma once
// What a scene's render targets hold until the forward renderer draws into
// them: each gets a texture of its size, filled as its clear settings say
// (the camera picture for Background, its clear colour for CustomColor).

namespace BV {
struct EffectInput;
}
namespace BV::Diorel::Resources {
class RenderTargetProvider;
}

namespace BV::Diorel::Infrastructure {

void fillRenderTarget(Resources::RenderTargetProvider& provider, const EffectInput& input);

}  // namespace BV::Diorel::Infrastructure
