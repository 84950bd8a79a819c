#pragma once
// The asset that names a lens script: its provider, a public name and the script's
// static inputs (named references to other assets).

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/LoadStatus.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptTokenizer.h"

namespace BV::Diorel::Primitives {
class Script;
}
namespace BV::Diorel::Resources {
template <typename T>
class IResourceProviderNoArgs;
template <typename I>
class ResourceProviderT;
template <typename T>
using ResourceProvider = ResourceProviderT<IResourceProviderNoArgs<T>>;
// A file of the lens or a script inline in the scene file.
using ScriptProvider = ResourceProvider<Primitives::Script>;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Primitives {

class ScriptAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.ScriptAsset";
    static int32_t getVisibility() { return 100; }
    struct StaticInput {
        std::weak_ptr<Serialization::SerializableWithUID> object;
        std::shared_ptr<Serialization::SerializableWithUID> strongObject;
    };

    ScriptAsset(Scene* scene, const BV::uid& id) : Asset(scene, id) {}
    ScriptAsset(Scene* scene, std::shared_ptr<Resources::ScriptProvider> provider);

    // The loaded script (loading it when asked), or null with the provider's status.
    std::pair<Resources::LoadStatus, Script*> acquire();
    const std::string& getPublicName() const { return publicName_; }
    void setPublicName(std::string name) { publicName_ = std::move(name); }
    const std::unordered_map<std::string, StaticInput>& getStaticInputs() const { return staticInputs_; }
    // The inputs and outputs the script declares, with their scene type names; empty
    // without a script. For tools: the engine does not ask.
    ScriptTokenizer::InputOutputTypes getInputsAndOutputs();
    const std::shared_ptr<Resources::ScriptProvider>& getProvider() const { return provider_; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    std::string_view getTypeName() const override { return typeNameString; }
    // Shares the provider; name, public name and static inputs are not copied.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

private:
    std::shared_ptr<Resources::ScriptProvider> provider_;
    std::unordered_map<std::string, StaticInput> staticInputs_;
    std::string publicName_;
};

}  // namespace BV::Diorel::Primitives
