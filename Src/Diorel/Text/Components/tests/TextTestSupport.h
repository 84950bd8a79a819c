#pragma once
// A lens scene with a text component over DejaVu Sans, and the frame pipeline run with a
// renderer that draws nothing: the glyph loader's pages live in memory, cameras are plain
// records.

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <string>

#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Text/Components/tests/SilentRenderer.h"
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
        return Components::Text::onRenderText(environment(legacy), &renderer, screenRect, camera, state, runtime);
    }

    GlyphScene glyphs;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Components::Text> text;
    std::shared_ptr<Primitives::Font> font;
    SilentRenderer renderer;
    // The frame the pipeline draws into: the renderer's.
    Rendering::FlatContent& content = renderer.content;
    Components::Text::FrameState state;
    Components::Text::RuntimeState runtime;
};

}  // namespace BV::Diorel::Testing
