#include "Src/Diorel/Resources/BinFileProvider.h"

#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Serialization/FileLocation.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key FILE_NAME("filename");
constexpr Serialization::Key FILE_INFO("fileinfo");
constexpr Serialization::Key ASSET_ID("assetid");
}  // namespace Keys
}  // namespace

BinFileProvider::BinFileProvider(Scene* scene, const IO::FileInfo& info)
    : ResourceProvider<Primitives::BinFile>(scene) {
    loadStatus_ = LoadStatus::Idle;
    setFileInfo(info);
}

void BinFileProvider::setFileInfo(const IO::FileInfo& info) {
    if (info == fileInfo_)
        return;
    fileInfo_ = info;
    clear();
}

void BinFileProvider::setFileName(const std::string& name) {
    setFileInfo(IO::FileInfo(name, baseDirectory_, Serialization::FileLocation::LENS_RELATIVE));
}

void BinFileProvider::load(LoadHint) {
    if (file_ || fileInfo_.name.empty())
        return;
    // Lens and engine files stay inside their root: names with ".." are refused. Absolute
    // files are only the host's downloads, which no scene record can name.
    if (fileInfo_.location != Serialization::FileLocation::ABSOLUTE)
        getFullFilename(fileInfo_.name);
    file_ = std::make_shared<Primitives::BinFile>(fileInfo_);
    loadStatus_ = LoadStatus::Loaded;
}

void BinFileProvider::clear() {
    file_.reset();
    loadStatus_ = LoadStatus::Idle;
}

void BinFileProvider::read(Serialization::IDeserializationContext* context) {
    clear();
    IResourceProvider::read(context);
    if (context->hasValue(Keys::FILE_INFO)) {
        // Absolute locations and ".." are refused by the reader.
        IO::FileInfo info = context->readFileInfo(Keys::FILE_INFO, IO::FileInfo());
        if (info.location == Serialization::FileLocation::ENGINE_RESOURCES)
            info.root = Utils::getCoreResourcesPath();
        setFileInfo(info);
    } else {
        setFileInfo(IO::FileInfo(context->readFilename(Keys::FILE_NAME, std::string()), baseDirectory_,
                                 Serialization::FileLocation::LENS_RELATIVE));
    }
}

void BinFileProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, getTypeName());
    context->writeFilename(Keys::FILE_NAME, fileInfo_.name);
    context->writeFileInfo(Keys::FILE_INFO, fileInfo_);
}

void BinFileProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void BinFileProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<BinFileProvider, IResourceProvider>("BinFileProvider", Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

// ----- DeviceDependentBinFileProvider

DeviceDependentBinFileProvider::DeviceDependentBinFileProvider(Scene* scene, std::string assetId)
    : BinFileProvider(scene), assetId_(std::move(assetId)) {}

void DeviceDependentBinFileProvider::load(LoadHint) {
    if (file_ || assetId_.empty() || failed_ || loadStatus_ == LoadStatus::Loading)
        return;
    Infrastructure::AssetSystem* assets = getScene() ? getScene()->getAssetSystem() : nullptr;
    if (!assets) {
        fail("[DeviceDependentBinFileProvider] No asset system to download device dependent asset for ID : %s");
        return;
    }
    loadStatus_ = LoadStatus::Loading;
    std::weak_ptr<DeviceDependentBinFileProvider> weak = sharedAs<DeviceDependentBinFileProvider>();
    assets->downloadAsset(
        assetId_, RemoteAssetsDelegate::AssetType::DeviceDependent,
        [weak](const std::string&, const std::string&, const std::shared_ptr<Primitives::Asset>& asset) {
            auto self = weak.lock();
            if (!self || self->loadStatus_ != LoadStatus::Loading)
                return;
            auto bin = std::dynamic_pointer_cast<Primitives::BinAsset>(asset);
            if (!bin) {
                self->fail("[DeviceDependentBinFileProvider] Failed to cast bin asset for ID : %s");
                return;
            }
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

void DeviceDependentBinFileProvider::fail(const char* format) {
    BV_LOG_ERROR(format, assetId_.c_str());
    failed_ = true;
    loadStatus_ = LoadStatus::Idle;
}

void DeviceDependentBinFileProvider::clear() {
    BinFileProvider::clear();
    failed_ = false;
}

void DeviceDependentBinFileProvider::read(Serialization::IDeserializationContext* context) {
    clear();
    IResourceProvider::read(context);
    assetId_ = context->readString(Keys::ASSET_ID, std::string());
}

void DeviceDependentBinFileProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, getTypeName());
    context->writeString(Keys::ASSET_ID, assetId_);
}

}  // namespace BV::Diorel::Resources
