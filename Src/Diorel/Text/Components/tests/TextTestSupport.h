#pragma once
// A lens scene with a text component over DejaVu Sans, and the frame pipeline run without a
// renderer: the glyph loader's pages live in memory, cameras are plain records.

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <string>

#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "Src/Diorel/Infrastructure/UserContextSystem.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Core/SceneObject.h"

namespace BV::Diorel::Testing {

// A source whose value arrives when the test says so.
struct LateSource final : Infrastructure::UserContextSystem::DataSource {
    bool ready = false;
    std::string value;
    int pending = 0;
    bool hasData() const override { return ready; }
    std::string getValue() const override { return value; }
    void onRequestPending() override { ++pending; }
};

// 640 × 640 pixels; orthographic: 20 world units high.
inline Components::Text::CameraArgs orthographicCamera(float size = 20.0f) {
    Components::Text::CameraArgs camera;
    camera.type = 1;
    camera.aspect = 1.0f;
    camera.orthographicSize = size;
    camera.width = camera.height = 640;
    return camera;
}

// Looking down -z from `distance` in front of the text.
inline Components::Text::CameraArgs perspectiveCamera(float distance = 10.0f) {
    Components::Text::CameraArgs camera;
    camera.type = 0;
    camera.aspect = 1.0f;
    camera.fieldOfView = 1.0f;
    camera.width = camera.height = 640;
    camera.view = glm::inverse(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, distance)));
    return camera;
}

struct TextScene {
    TextScene() {
        object = glyphs.scene().addSceneObject("text");
        text = std::make_shared<Components::Text>();
        object->addComponent(text);
        font = glyphs.file(DEJAVU);
        text->setFont(font);
    }

    Components::Text::EnvironmentState environment(bool legacy = false) {
        Components::Text::EnvironmentState e;
        e.glyphLoader = &glyphs.loader();
        e.legacyFontScale = legacy;
        return e;
    }

    // One frame of the pipeline; true when the text draws.
    bool frame(const Components::Text::CameraArgs& camera, const glm::mat4& model = glm::mat4(1.0f),
               const Rect* screenRect = nullptr, bool legacy = false) {
        state = text->prepareFrameState();
        state.modelMatrix = model;
        return Components::Text::onRenderText(environment(legacy), content, nullptr, screenRect, camera, state,
                                              runtime);
    }

    GlyphScene glyphs;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Components::Text> text;
    std::shared_ptr<Primitives::Font> font;
    Rendering::FlatContent content;
    Components::Text::FrameState state;
    Components::Text::RuntimeState runtime;
};

}  // namespace BV::Diorel::Testing

#include "Src/Diorel/Rendering/FrameStatistics.h"
#include "Src/Diorel/Graphics/IRenderer.h"

namespace BV::Diorel::Testing {

// A renderer that draws nothing: it answers the mipmap question as told and counts targets.
class SilentRenderer final : public Rendering::IRenderer {
public:
    bool mipmaps = true;
    int targetsBegun = 0;
    int targetsEnded = 0;

    void renderScene(const Rendering::SceneRenderArgs&) override {}
    void resolve(Rendering::IRenderTarget*, bool) override {}
    void render(Resources::RenderObjectProvider*, Rendering::FlatPassId, const glm::mat4&) override {}
    void setFrameStatisticsEnabled(bool) override {}
    bool getFrameStatisticsEnabled() const override { return false; }
    const Rendering::FrameStatistics& getFrameStatistics() const override { return statistics; }
    std::shared_ptr<Graphics::INativeTexture> getCurrentScreenTexture(bool) override { return nullptr; }
    std::int32_t getTextureOrigin() const override { return 1; }
    const Rendering::RenderTargetDescriptor& getCurrentRenderTarget() const override { return target; }
    void beginRenderTarget(const Rendering::RenderTargetDescriptor& d) override {
        target = d;
        ++targetsBegun;
    }
    void endRenderTarget(Rendering::StoreAction, Rendering::StoreAction) override { ++targetsEnded; }
    void blit(const std::shared_ptr<Graphics::INativeTexture>&, std::uint32_t,
              const std::shared_ptr<Graphics::INativeTexture>&, std::uint32_t) override {}
    int getMaxSamplesSupported() const override { return 1; }
    bool canGenerateMipmap(int, int, Graphics::INativeTexture::Format) const override { return mipmaps; }
    void setViewport(const Viewport& v) override { viewport = v; }
    const Viewport& getViewport() const override { return viewport; }
    void renderVisual(Rendering::FlatVisualId, Rendering::FlatPassId) override {}
    Rendering::FlatContent& getFlatContent() override { return content; }
    void setInputResolution(const Size<std::uint32_t>&) override {}

    Rendering::FrameStatistics statistics;
    Rendering::RenderTargetDescriptor target;
    Viewport viewport{};
    Rendering::FlatContent content;
};

}  // namespace BV::Diorel::Testing
