#pragma once
// A texture of what has been rendered so far into the current render target: the
// renderer resolves it right before each pass that samples it, so two passes of one
// frame may see different pictures. Until the first resolve it shows the Blank texture.

#include <memory>

#include "Src/Diorel/Rendering/IResolvable.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Resources {

class ScreenTextureProvider final : public TextureProvider, public IResolvable {
public:
    static constexpr const char* typeNameString = "Provider.ScreenTextureProvider";
    static int32_t getVisibility() { return 100; }

    explicit ScreenTextureProvider(Scene* scene) : TextureProvider(scene) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 18; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    void visit(IResourceProviderVisitor* visitor) override;
    Graphics::INativeTexture* acquireInternal() override;

    // Takes the renderer's current screen texture and its size; a renderer with none (no
    // target to read) leaves the last picture.
    void resolve(Rendering::IRenderer* renderer) override;
    bool getForceResolve() const { return forceResolve_; }
    void setForceResolve(bool force) { forceResolve_ = force; }
    const std::shared_ptr<Graphics::INativeTexture>& getScreenTexture() const { return screenTexture_; }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Graphics::INativeTexture> screenTexture_;
    bool forceResolve_ = false;
};

}  // namespace BV::Diorel::Resources
