#pragma once
// One registered segmentation system as scripts reach it: its masks by label, their settings, and the queries on
// the last frame's masks (texture, point test, centroid, coverage). The mask textures keep one GPU texture per
// label, made anew only when the mask's size changes.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <glm/vec3.hpp>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
class SegmentationMaskProvider;
namespace Graphics {
class INativeTexture;
}
}  // namespace BV

namespace BV::Diorel {
class Scene;
namespace Primitives {
class Texture;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Components {

class SegmentationMask final : public ScriptObject {
public:
    // The registry owns the mask provider and outlives this object.
    SegmentationMask(Scene* scene, SegmentationMaskProvider* provider);
    ~SegmentationMask() override;
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "SegmentationMask"; }

    SegmentationMaskProvider& provider() const { return *provider_; }
    // A new Texture over the label's GPU texture, updated with its current image; "Mask with name <label> is not
    // registered or not ready." without one.
    std::shared_ptr<Primitives::Texture> getMaskTexture(const std::string& label);
    bool hasMaskTexture(const std::string& label) const;
    // A world-space point, projected through the camera that draws the scene's output.
    bool isPointInMask(const std::string& label, const glm::vec3& point) const;

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
    SegmentationMaskProvider* provider_;
    std::unordered_map<std::string, std::shared_ptr<Graphics::INativeTexture>> textures_;
};

}  // namespace BV::Diorel::Components
