#pragma once
// The current frame of an outside texture stream, taken once per scene render; the
// TransparentWhite texture stands in before the first frame and after a clear.

#include <memory>

#include "Src/Common/Video/VideoStream.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Resources {

class ExternalStreamTextureProvider final : public TextureProvider, public Rendering::IUseRendering {
public:
    static constexpr const char* typeNameString = "Provider.ExternalStreamTextureProvider";

    ExternalStreamTextureProvider(Scene* scene, std::shared_ptr<ExternalTextureStream> stream);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    void clear() override { streamTexture_.reset(); }
    void visit(IResourceProviderVisitor* visitor) override;
    Graphics::INativeTexture* acquireInternal() override;
    // A frame from the stream replaces the one shown; none keeps it.
    void render(Rendering::IRenderer&) override { pullFrame(); }
    void pullFrame();

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<ExternalTextureStream> textureStream_;
    std::shared_ptr<Graphics::INativeTexture> streamTexture_;
    Infrastructure::SceneEntity registration_;
};

}  // namespace BV::Diorel::Resources
