#pragma once
// Lays its scene object out in 2-D: a rectangle in the parent's rectangle from anchors
// (fractions of the parent's half size about its centre) and offsets (parent units), with
// the pivot choosing the rectangle point that becomes the object's origin. The root
// rectangle is an orthographic camera's view on the parent object. The component owns its
// object's local position: `sync` re-lays it out whenever an input changed.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Src/Diorel/Core/Alignment.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/Rect.h"

namespace BV::Diorel::Components {

class BaseMeshVisual;
class Camera;
enum class StretchMode : uint8_t;

struct ScreenTransformConfig {
    StretchMode stretchMode;
    Alignment::Horizontal horizontalAlignment;
    Alignment::Vertical verticalAlignment;
};

class ScreenTransform : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.ScreenTransform";
    static int32_t getVisibility() { return 100; }

    struct TransformInfo {
        Rect rect;
        glm::vec2 pivot{0.0f};
    };

    ScreenTransform();
    explicit ScreenTransform(const BV::uid& id);
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }

    void onUpdate() override { sync(); }
    void onLateUpdate() override;

    // The "anchors"/"offsets" records, or the older flat "anchorMin" keys; rotation, scale,
    // pivot and the modes.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Edges, pivot, raw mode, rotation and scale; the outline and z start off.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    static void bindScript(Scripting::Binder& binder);

    // Takes the parent's rectangle (syncing parent screen transforms first) and lays out
    // again when any input moved beyond its tolerance.
    void sync();
    // Sync, then this transform's rectangle (about the parent rectangle's centre) and pivot.
    const TransformInfo& getTransformInfo();
    const TransformInfo& getParentTransformInfo();

    // The shared edge objects: edits on them act at the next sync, uncompensated.
    const std::shared_ptr<Rect>& getAnchors() const { return anchors_; }
    const std::shared_ptr<Rect>& getOffsets() const { return offsets_; }
    // Unless raw mode is on, the other pair absorbs the change so the rectangle stays.
    void setAnchors(const Rect& anchors);
    void setOffsets(const Rect& offsets);
    void setAnchorsFromScript(const std::shared_ptr<Rect>& anchors) { setAnchors(anchors ? *anchors : Rect()); }
    void setOffsetsFromScript(const std::shared_ptr<Rect>& offsets) { setOffsets(offsets ? *offsets : Rect()); }
    glm::vec4 getAnchor() const;
    glm::vec4 getSpriteAnchor() const;
    void setAnchor(const glm::vec4& edges);
    void setSpriteAnchor(const glm::vec4& edges);
    // The last laid-out rectangle as (left, bottom, right, top), without a sync.
    glm::vec4 getRect() const;
    void setRect(const glm::vec4& rect) { setRectInternal(rect, rawMode_); }
    void setRectInternal(const glm::vec4& rect, bool anchorsAbsorb);

    const glm::vec2& getPivot() const { return pivot_; }
    void setPivot(const glm::vec2& pivot) { pivot_ = pivot; }
    const glm::vec2& getSpritePivot() const { return pivot_; }
    void setSpritePivot(const glm::vec2& pivot) { recalculatePivot(pivot_, pivot); }
    // Moves the pivot keeping the (rotated) content in place.
    void recalculatePivot(const glm::vec2& from, const glm::vec2& to);
    glm::vec3 getPosition() const;
    void setPosition(const glm::vec3& position);

    glm::quat getRotation() const;
    void setRotation(const glm::quat& rotation);
    glm::vec3 getScale() const;
    void setScale(const glm::vec3& scale);

    // The last laid-out rectangle outlined in red through the scene's debug renderer.
    void runDebugRender();

    bool getRawMode() const { return rawMode_; }
    void setRawMode(bool value) { rawMode_ = value; }
    bool getDebugMode() const { return debugMode_; }
    void setDebugMode(bool value) { debugMode_ = value; }
    float getPositionZ() const { return positionZ_; }

    // The layout step: rectangle from anchors and offsets, then the local position.
    void buildSpriteRect();
    // Places the scene object at (p, positionZ) in its parent's space.
    void updateTransform(const glm::vec2& p);

    // The first orthographic camera up the chain of parent screen transforms; never throws.
    Camera* getRootCamera() const;
    bool isInScreenHierarchy() const { return getRootCamera() != nullptr; }

    // Local and parent points run -1..1 across their rectangle; screen points are the root
    // camera's. A zero-width or zero-height rectangle answers its pivot and contains nothing.
    // Throw "This ScreenTransform is not part of a valid screen hierarchy" without the
    // parent object or root camera they need.
    glm::vec2 worldPointToLocalPoint(const glm::vec3& world);
    glm::vec2 worldPointToParentPoint(const glm::vec3& world);
    glm::vec2 screenPointToLocalPoint(const glm::vec2& screen);
    glm::vec2 screenPointToParentPoint(const glm::vec2& screen);
    glm::vec3 localPointToWorldPoint(const glm::vec2& local);
    glm::vec2 localPointToScreenPoint(const glm::vec2& local);
    bool containsScreenPoint(const glm::vec2& screen);
    bool containsWorldPoint(const glm::vec3& world);

    // Fits the visual's content of the given size into the info's rectangle and sets the
    // visual's internal transform; no screen transform takes part.
    static void processMesh(const TransformInfo& info, BaseMeshVisual& visual, const glm::vec3& meshSize, float aspect,
                            bool useAspect);

    // Scale and translation that fit content of `contentSize` into a rectangle of
    // `rectSize` laid out about `pivot`.
    static std::pair<glm::vec3, glm::vec3> calculateInternalScaleTranslation(const glm::vec2& rectSize,
                                                                             const glm::vec2& pivot,
                                                                             const ScreenTransformConfig& config,
                                                                             glm::vec3 contentSize, float aspect,
                                                                             bool useAspect);

private:
    struct Synced {
        Rect anchors, offsets, parentRect;
        glm::vec2 pivot{0.0f}, parentPivot{0.0f};
        glm::vec3 localPosition{0.0f};
        bool valid = false;
    };
    void findParentRect();
    Camera& requireRootCamera() const;
    glm::vec3 screenToWorld(const glm::vec2& screen) const;
    bool inputsChanged() const;
    bool placesByPivot() const;
    glm::vec2 reconcilingHalf() const;

    std::shared_ptr<Rect> anchors_;
    std::shared_ptr<Rect> offsets_;
    glm::vec2 pivot_{0.0f};
    TransformInfo parentTransformInfo_;
    TransformInfo transformInfo_;
    bool debugMode_ = false;
    bool rawMode_ = false;
    float positionZ_ = 0.0f;
    Synced synced_;
};

using ScreenTransformInfo = ScreenTransform::TransformInfo;

}  // namespace BV::Diorel::Components
