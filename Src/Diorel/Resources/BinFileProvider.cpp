/*
 * Fetches a binary asset by its id from the scene's asset system and holds the file it yields. A
 * load starts the request, and one of two callbacks ends it, by storing the file or by recording a
 * failure. The file, the load status and the failure flag together decide whether a later load
 * asks again.
 */
#include "Src/Diorel/Resources/BinFileProvider.h"

#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key ASSET_ID("assetid");
}  // namespace Keys
}  // namespace

// ----- DeviceDependentBinFileProvider

DeviceDependentBinFileProvider::DeviceDependentBinFileProvider(Scene* scene, std::string assetId)
    : BinFileProvider(scene), assetId_(std::move(assetId)) {}

// Every load while no file is held asks again, also while a request is pending: the asset
// system asks the host once per id and answers every request.
void DeviceDependentBinFileProvider::load(LoadHint) {
    // An empty id is not counted as a failure, so a later read can still supply one.
    if (file_ || assetId_.empty() || failed_)
        return;
    Infrastructure::AssetSystem* assets =
        getScene() ? servicesOf(getScene())->getSystem<Infrastructure::AssetSystem>() : nullptr;
    if (!assets) {
        fail("[DeviceDependentBinFileProvider] No asset system to download device dependent asset for ID : %s");
        return;
    }
    // Set before the request, since the success callback ignores answers unless the status is
    // Loading, even one that arrives inside the call.
    loadStatus_ = LoadStatus::Loading;
    // The callbacks hold a weak pointer, so a pending download does not keep the provider alive.
    std::weak_ptr<DeviceDependentBinFileProvider> weak = sharedAs<DeviceDependentBinFileProvider>();
    assets->downloadAsset(
        assetId_, RemoteAssetsDelegate::AssetType::DeviceDependent,
        [weak](const std::string&, const std::string&, const std::shared_ptr<Primitives::Asset>& asset) {
            auto self = weak.lock();
            // When several requests are pending, the first good answer sets Loaded and a later one
            // stops here.
            if (!self || self->loadStatus_ != LoadStatus::Loading)
                return;
            // A null asset also casts to null, so no asset and the wrong kind of asset both end in
            // fail().
            auto bin = std::dynamic_pointer_cast<Primitives::BinAsset>(asset);
            if (!bin) {
                self->fail("[DeviceDependentBinFileProvider] Failed to cast bin asset for ID : %s");
                return;
            }
            // An asset that yields no file fails the provider: reported as loaded, the next
            // acquire would throw for a file it never had.
            self->file_ = bin->acquire();
            self->loadStatus_ = self->file_ ? LoadStatus::Loaded : LoadStatus::Idle;
            self->failed_ = !self->file_;
        },
        [weak](const std::string&) {
            if (auto self = weak.lock())
                self->fail("[DeviceDependentBinFileProvider] Failed to download device dependent asset for ID : %s");
        },
        std::string());
}

// The format must contain exactly one %s, because the asset id is the sole argument.
void DeviceDependentBinFileProvider::fail(const char* format) {
    BV_LOG_ERROR(format, assetId_.c_str());
    failed_ = true;
    loadStatus_ = LoadStatus::Idle;
}

// The asset id is kept, so the next load can request the same asset again.
void DeviceDependentBinFileProvider::clear() {
    BinFileProvider::clear();
    failed_ = false;
}

void DeviceDependentBinFileProvider::read(Serialization::IDeserializationContext* context) {
    // A failure left from the previous id would make load return at once, and the new id would
    // never be requested.
    clear();
    IResourceProvider::read(context);
    assetId_ = context->readString(Keys::ASSET_ID, std::string());
}

// Only the type and the id are written; a provider read back has to load the file again.
void DeviceDependentBinFileProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, getTypeName());
    context->writeString(Keys::ASSET_ID, assetId_);
}

}  // namespace BV::Diorel::Resources
