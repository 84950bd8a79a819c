#pragma once
// What a lens script hands the host for a face: the 68 landmarks as a matrix
// blob and a picture of a texture as a JPEG, each posted to an app address
// through the scene's URI system, with no answer expected.

#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Duk {
template <typename T>
struct DukTypedArray;
}

namespace BV::Diorel {
class Scene;
namespace Primitives {
class Texture;
}
namespace Scripting {
class Binder;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Features::Ombrels {

class FaceNeutralityDataSender : public ScriptObject {
public:
    static constexpr const char* typeNameString = "ScriptObject.FaceNeutralityDataSender";
    static constexpr const char* LANDMARKS_URI = "app://ombrels/send-landmarks";
    static constexpr const char* IMAGE_URI = "app://ombrels/send-image";

    explicit FaceNeutralityDataSender(Scene* scene) : scene_(scene) {}

    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == typeNameString; }
    std::string_view getTypeName() const override { return typeNameString; }

    // Needs 68 (x, y) pairs; further floats are ignored.
    void sendLandmarks(const std::shared_ptr<Duk::DukTypedArray<float>>& landmarks) const;
    // The texture read back at the size (truncated to whole pixels), as a JPEG.
    void sendImage(const std::shared_ptr<Primitives::Texture>& texture, const glm::vec2& size) const;

    // Scripts' create makes objects for this scene.
    static void bindScript(Scripting::Binder& binder, Scene* scene);

private:
    void post(const char* uri, const std::string& body) const;

    Scene* scene_;
};

}  // namespace BV::Diorel::Features::Ombrels
