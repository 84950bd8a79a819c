#pragma once
// A binary file of a lens that the engine does not interpret itself (model weights, data
// tables, texts), and the asset that hands it to its consumers. Holding the file keeps
// its lens archive readable; nothing is read until a consumer opens it by name.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/FileOwner.h"

namespace BV::Diorel::Resources {
class BinFileProvider;
}

namespace BV::Diorel::Primitives {

class BinFile final : public Resources::FileOwner,
                      public Common::Resources::IResource,
                      public std::enable_shared_from_this<BinFile> {
public:
    explicit BinFile(const IO::FileInfo& info) : FileOwner(info) {}
    // The full path (root and name).
    std::string getFileName() const { return getFileInfo().getFullPath(); }
    const std::string& getRelativeFileName() const { return getFileInfo().name; }
    unsigned memoryUsage() const override { return 0; }
    int getResourceType() const override { return 0; }
};

// One lens file that the engine hands to its consumers by path. The type factory makes it
// without provider; the scene file's "provider" record gives it one.
class BinAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.BinAsset";
    static int32_t getVisibility() { return 100; }

    BinAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Resources::BinFileProvider> provider = nullptr);
    BinAsset(Scene* scene, std::shared_ptr<Resources::BinFileProvider> provider);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    // The name, then the provider's record under "provider" (empty without a provider).
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // A new uid and no name, over the same provider.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    // The provider's file, loading it; null when it yields none.
    virtual std::shared_ptr<BinFile> acquire();
    // The whole file the provider names. Fails without a provider and for a folder; a
    // missing file throws BV::FileNotFoundException.
    std::string readText() const;
    const std::shared_ptr<Resources::BinFileProvider>& getProvider() const { return provider_; }
    // Empty is allowed: the asset then names no file.
    void setProvider(std::shared_ptr<Resources::BinFileProvider> provider) { provider_ = std::move(provider); }
    // The script property "control".
    std::shared_ptr<Resources::BinFileProvider> getProviderForScript() const { return provider_; }
    void setProviderForScript(std::shared_ptr<Resources::BinFileProvider> provider) {
        setProvider(std::move(provider));
    }

    // The script class "BinAsset": readText and the provider as "control".
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Resources::BinFileProvider> provider_;
};

}  // namespace BV::Diorel::Primitives
