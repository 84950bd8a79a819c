#pragma once
// A binary file of a lens that the engine does not interpret itself (model weights, data
// tables, texts), and the asset that hands it to its consumers. Holding the file keeps
// its lens archive readable; nothing is read until a consumer opens it by name.

#include <memory>
#include <string>

#include "Src/Common/Resources/IResource.h"
#include "Src/Diorel/Primitives/Asset.h"
#include "Src/Diorel/Resources/FileOwner.h"

namespace BV::Diorel::Resources {
class BinFileProvider;
}

namespace BV::Diorel::Primitives {

class BinFile final : public Resources::FileOwner, public Common::Resources::IResource {
public:
    explicit BinFile(const IO::FileInfo& info) : FileOwner(info) {}
    // The full path (root and name).
    std::string getFileName() const { return getFileInfo().getFullPath(); }
    const std::string& getRelativeFileName() const { return getFileInfo().name; }
    unsigned memoryUsage() const override { return 0; }
    int getResourceType() const override { return 0; }
};

class BinAsset : public Asset {
public:
    static constexpr std::string_view TYPE = "Asset.BinAsset";

    BinAsset(Scene* scene, std::shared_ptr<Resources::BinFileProvider> provider);

    std::string getTypeName() const override { return std::string(TYPE); }
    bool isOfType(const std::string& name) const override { return name == TYPE || Asset::isOfType(name); }
    // The provider's file, loading it; null when it yields none.
    std::shared_ptr<BinFile> acquire();
    const std::shared_ptr<Resources::BinFileProvider>& getProvider() const { return provider_; }

private:
    std::shared_ptr<Resources::BinFileProvider> provider_;
};

}  // namespace BV::Diorel::Primitives
