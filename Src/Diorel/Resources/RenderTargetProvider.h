#pragma once
// The provider of a texture that cameras render into. Least form: it registers in its
// scene's entity registry and holds its input texture; rendering adds the rest.

#include <memory>

#include "Src/Diorel/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Resources/IResourceProvider.h"

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Resources {

class RenderTargetProvider : public IResourceProvider {
public:
    explicit RenderTargetProvider(Scene* scene);
    std::string getTypeName() const override { return "Provider.RenderTargetProvider"; }
    bool isOfType(const std::string& name) const override {
        return name == getTypeName() || IResourceProvider::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override { IResourceProvider::read(context); }
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    void clear() override {}
    void visit(IResourceProviderVisitor* visitor) override;

    const std::shared_ptr<Primitives::Texture>& getInputTexture() const { return inputTexture_; }
    void setInputTexture(std::shared_ptr<Primitives::Texture> texture) { inputTexture_ = std::move(texture); }
    std::shared_ptr<Primitives::Texture> takeInputTexture() { return std::move(inputTexture_); }

private:
    Infrastructure::SceneEntity sceneEntity_;
    std::shared_ptr<Primitives::Texture> inputTexture_;
};

}  // namespace BV::Diorel::Resources
