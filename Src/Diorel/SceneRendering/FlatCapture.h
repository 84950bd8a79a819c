#pragma once
// The scene host's side of the flat copy: once per frame, after the scene's
// update, it fills the copy inside the scene's flat resources from the live
// scene and prepares the renderer's arguments for the frame.

#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Graphics/IRenderer.h"

#include <array>
#include <memory>
#include <vector>

namespace BV::Diorel::Resources {
class ProxyTextureProvider;
}

namespace BV::Diorel::Rendering {

class FlatCapture {
public:
    enum class Mode : std::uint8_t { Default = 0, Host = 1 };

    FlatCapture(Mode mode, Scene& scene, FlatSceneRes& resources);
    ~FlatCapture();
    FlatCapture(const FlatCapture&) = delete;
    FlatCapture& operator=(const FlatCapture&) = delete;

    void beginRender(bool unused = false);
    // A frame for the renderer's warm-up: the visuals that are switched off (a face's, until
    // one is found) are in the copy too, and the scene's render frame stays where it is.
    void beginWarmUpRender();
    void endRender();

    const SceneRenderArgs& getRenderArgs() const { return renderArgs; }
    Resources::TextureProvider* getRenderOutput() const { return renderOutput; }
    Resources::TextureProvider* getPreviewOutput() const { return previewOutput; }
    Resources::TextureProvider* getOverlayOutput() const { return overlayOutput; }
    std::uint8_t getState() const { return state; }

private:
    void begin(bool warmUp);
    Resources::TextureProvider* outputProvider(const std::shared_ptr<Primitives::Texture>& texture) const;

    Mode mode;
    std::uint8_t state = 0;
    Scene* scene;
    FlatSceneRes* resources;
    SceneRenderArgs renderArgs;
    Resources::TextureProvider* renderOutput = nullptr;
    Resources::TextureProvider* previewOutput = nullptr;
    Resources::TextureProvider* overlayOutput = nullptr;
    std::shared_ptr<Resources::ProxyTextureProvider> backgroundProvider;
};

}  // namespace BV::Diorel::Rendering
