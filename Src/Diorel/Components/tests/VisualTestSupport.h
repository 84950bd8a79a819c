#pragma once
// Scenes for the visual and camera tests: a scene round trip through the binary and the
// flat forms, and a type-factory entry for the mesh-visual base class.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FlatDeserializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/tests/support/FlatSceneTestWriter.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace BV::Diorel::Testing {

enum class SceneForm { Binary, Flat };

inline const char* formName(SceneForm form) { return form == SceneForm::Binary ? "binary" : "flat"; }

// The base class is not a scene type of its own; tests read and write it as one.
inline void registerBaseMeshVisualType() {
    auto& factory = DiorelContext::current()->getFactory();
    if (!factory.hasActivator(Components::BaseMeshVisual::typeNameString, 0))
        factory.addActivator(
            Components::BaseMeshVisual::typeNameString,
            [](Scene*, const BV::uid& id) -> Serialization::ISerializable* {
                return new Components::BaseMeshVisual(id);
            },
            100);
}

inline std::vector<char> writeScene(Scene& scene, SceneForm form) {
    if (form == SceneForm::Binary) {
        Serialization::BinarySerializer writer;
        scene.write(&writer);
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    }
    FlatSceneTestWriter writer;
    scene.write(&writer);
    return writer.closeToVector();
}

// A new scene read from the bytes (the scene keeps the reader's uids).
inline std::unique_ptr<Scene> readScene(const std::vector<char>& bytes, SceneForm form) {
    auto scene = makeScene();
    if (form == SceneForm::Binary) {
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        scene->read(&reader);
    } else {
        Serialization::FlatDeserializer reader(Serialization::AlignedBytes(bytes.begin(), bytes.end()), scene.get());
        scene->read(&reader);
    }
    return scene;
}

inline std::unique_ptr<Scene> roundTrip(Scene& scene, SceneForm form) {
    return readScene(writeScene(scene, form), form);
}

// The first component of the class on the first root object named `name`.
template <typename T>
std::shared_ptr<T> findComponent(Scene& scene, const std::string& name) {
    auto object = scene.find(name);
    if (!object)
        return nullptr;
    for (Component* component : object->getComponentList())
        if (auto* typed = dynamic_cast<T*>(component))
            return std::static_pointer_cast<T>(typed->shared_from_this());
    return nullptr;
}

}  // namespace BV::Diorel::Testing

#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

namespace BV::Diorel::Testing {

// A back end without GPU for tests that hold several scenes at once: the first holder makes
// it current, the last one to let go ends it.
inline std::shared_ptr<NoGpuBackend> sharedNoGpuBackend() {
    static std::weak_ptr<NoGpuBackend> current;
    std::shared_ptr<NoGpuBackend> backend = current.lock();
    if (!backend) {
        backend = std::make_shared<NoGpuBackend>();
        current = backend;
    }
    return backend;
}

// A texture provider of a fixed size and no pixels.
class SizedTextureProvider final : public Resources::TextureProvider {
public:
    SizedTextureProvider(Scene* scene, uint32_t width, uint32_t height)
        : Resources::TextureProvider(scene), width(width), height(height) {}
    std::string_view getTypeName() const override { return "Provider.TestSizedTextureProvider"; }
    uint32_t getWidth() override { return width; }
    uint32_t getHeight() override { return height; }
    Graphics::INativeTexture* acquireInternal() override { return nullptr; }
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void write(Serialization::ISerializationContext*) override {}
    uint32_t width;
    uint32_t height;
};

// Runs script expressions in a scene of the given visibility level, with native objects
// published as global functions.
struct ScriptSceneFixture {
    explicit ScriptSceneFixture(int32_t level) : scene(makeScene(level)) {}
    template <typename F>
    void publish(const std::string& name, F&& function) {
        scene->getScriptManager()->getBinder().addNativeFunction(name, std::forward<F>(function),
                                                                 Infrastructure::VisibilityLevel::PUBLIC);
    }
    std::string eval(const std::string& source) { return evalScript(*scene, source); }
    std::unique_ptr<Scene> scene;
};

}  // namespace BV::Diorel::Testing
