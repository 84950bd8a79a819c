#pragma once
// What the renderer benchmarks' scenes share: a GL context of their own, the shared
// resources and their session on it, a scene, and the scene's output, a render target
// cleared to its custom colour.

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/gl/GLTestContext.h"

#include <memory>

namespace RendererBench {

struct BenchScene {
    BV::Testing::GLTestContext context;
    std::shared_ptr<BV::Diorel::Rendering::OpenGL::GLResolver> resolver =
        std::make_shared<BV::Diorel::Rendering::OpenGL::GLResolver>();
    BV::Diorel::Infrastructure::SharedResources resources{resolver};
    BV::Diorel::Infrastructure::SharedResources::Session session{resources};
    std::unique_ptr<BV::Diorel::Scene> scene = BV::Diorel::Testing::makeScene();
    std::shared_ptr<BV::Diorel::Resources::RenderTargetProvider> target;

    // Makes `target` at width x height and the scene's output on it, which it returns.
    std::shared_ptr<BV::Diorel::Primitives::Texture> makeOutput(unsigned width, unsigned height) {
        using BV::Diorel::Resources::RenderTargetProvider;
        target = std::make_shared<RenderTargetProvider>(scene.get());
        target->setResolution({width, height});
        target->setClearColorOption(RenderTargetProvider::ClearColorOption::CustomColor);
        auto output = std::make_shared<BV::Diorel::Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        return output;
    }
};

}  // namespace RendererBench
