#pragma once
// The component that lays content out in a screen rectangle. Least form: the anchor
// rectangle and pivot it lays out with, and the fitting of a mesh visual into that
// rectangle by the visual's stretch mode and alignment; the full layout comes with the
// screen-layout subsystem.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <string>
#include <utility>

#include "Src/Diorel/Alignment.h"
#include "Src/Diorel/Component.h"
#include "Src/Diorel/Rect.h"

namespace BV::Diorel::Components {

class BaseMeshVisual;
enum class StretchMode : uint8_t;

struct ScreenTransformConfig {
    StretchMode stretchMode;
    Alignment::Horizontal horizontalAlignment;
    Alignment::Vertical verticalAlignment;
};

class ScreenTransform : public Component {
public:
    static constexpr std::string_view TYPE_NAME = "Component.ScreenTransform";

    struct TransformInfo {
        Rect rect;
        glm::vec2 pivot{0.0f};
    };

    ScreenTransform() = default;
    explicit ScreenTransform(const BV::uid& id) : Component(id) {}
    std::string getTypeName() const override { return std::string(TYPE_NAME); }
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Component::isOfType(name); }

    // The laid-out rectangle and the pivot the layout used.
    TransformInfo getTransformInfo() const { return {anchors_, pivot_}; }
    Rect& getAnchors() { return anchors_; }
    const Rect& getAnchors() const { return anchors_; }
    const glm::vec2& getPivot() const { return pivot_; }
    void setPivot(const glm::vec2& pivot) { pivot_ = pivot; }

    // Fits the visual's content of the given size into the rectangle and sets the
    // visual's internal transform.
    void processMesh(const TransformInfo& info, BaseMeshVisual& visual, const glm::vec3& meshSize, float aspect,
                     bool useAspect) const;

    // Scale and translation that fit content of `contentSize` into a rectangle of
    // `rectSize` laid out about `pivot`.
    static std::pair<glm::vec3, glm::vec3> calculateInternalScaleTranslation(const glm::vec2& rectSize,
                                                                             const glm::vec2& pivot,
                                                                             const ScreenTransformConfig& config,
                                                                             glm::vec3 contentSize, float aspect,
                                                                             bool useAspect);

private:
    Rect anchors_{-1.0f, -1.0f, 1.0f, 1.0f};
    glm::vec2 pivot_{0.0f};
};

}  // namespace BV::Diorel::Components
