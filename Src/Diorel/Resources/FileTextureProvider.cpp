#include "Src/Diorel/Resources/FileTextureProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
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
constexpr Serialization::Key HASH("hash");
constexpr Serialization::Key USE_CACHE("useCache");
constexpr Serialization::Key ALLOW_DOWNSCALE("allowDownscale");
constexpr Serialization::Key FILE_INFO("fileinfo");
constexpr Serialization::Key FILE_NAME("filename");
constexpr Serialization::Key FILE_LOCATION("fileLocation");
}  // namespace Keys
}  // namespace

FileTextureProvider::FileTextureProvider(Scene* scene) : TextureProvider(scene) {}

FileTextureProvider::FileTextureProvider(Scene* scene, const IO::FileInfo& info, bool allowDownscale)
    : TextureProvider(scene), allowDownscale_(allowDownscale) {
    IO::FileInfo taken = info;
    if (taken.root.empty() && taken.location == Serialization::FileLocation::LENS_RELATIVE)
        taken.root = baseDirectory_;
    changeFile(taken);
}

void FileTextureProvider::changeFile(const IO::FileInfo& info) {
    if (info == getFileInfo())
        return;
    clear();
    FileOwner::setFileInfo(info);
    load(LoadHint::Background);
}

void FileTextureProvider::setFilename(const std::string& name) {
    std::string root;
    if (Scene* scene = getScene(); scene && servicesOf(scene)->getLensContext())
        root = servicesOf(scene)->getLensContext()->lensRootPath;
    changeFile(IO::FileInfo(name, root, Serialization::FileLocation::LENS_RELATIVE));
}

void FileTextureProvider::load(LoadHint hint) {
    if (!future_) {
        const IO::FileInfo& info = getFileInfo();
        if (info.name.empty())
            return;
        const std::string path = info.getFullPath();
        Scene* scene = getScene();
        if (!scene || !servicesOf(scene)->getLensContext())
            throw Exception("A file texture needs a scene to load");
        Infrastructure::TextureStorage& cache =
            servicesOf(scene)->getLensContext()->getSharedResources().textureCache();
        if (allowDownscale_)
            future_ = cache.getTexture(path, true);
        else if (useCache_ && hash_ != 0)
            future_ = cache.getTexture(hash_, path, servicesOf(scene)->getLensContext()->lensRootPath);
        else
            future_ = cache.getTexture(path, false);
        initInternal(future_->width, future_->height, future_->format, future_->depth, future_->arrayCount);
    }
    if (hint != LoadHint::Background)
        future_->wait();
}

const std::shared_ptr<Graphics::INativeTexture>& FileTextureProvider::settledTexture() const {
    if (settled_ || !future_ || future_->loadStatus() != LoadStatus::Loaded)
        return texture_;
    settled_ = true;
    try {
        texture_ = future_->get();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("Texture %s failed to load: %s\n", getFileInfo().name.c_str(), error.what());
    }
    return texture_;
}

LoadStatus FileTextureProvider::getLoadStatus() const {
    if (!future_)
        return LoadStatus::Idle;
    LoadStatus status = future_->loadStatus();
    if (status == LoadStatus::Loaded && !settledTexture())
        return LoadStatus::Idle;  // failed: nothing to hand out, and no new attempt
    return status;
}

Graphics::INativeTexture* FileTextureProvider::acquireInternal() {
    mAssert(future_ != nullptr, "");
    return settledTexture().get();
}

std::vector<Common::Resources::IResource*> FileTextureProvider::getUnderlyingResources() {
    if (getLoadStatus() == LoadStatus::Loaded)
        return {settledTexture().get()};
    return {};
}

void FileTextureProvider::clear() {
    TextureProvider::clear();
    future_.reset();
    texture_.reset();
    settled_ = false;
}

void FileTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void FileTextureProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    hash_ = context->readUInt64(Keys::HASH, 0);
    useCache_ = context->readBool(Keys::USE_CACHE, true);
    allowDownscale_ = context->readBool(Keys::ALLOW_DOWNSCALE, false);
    IO::FileInfo info;
    if (context->hasValue(Keys::FILE_INFO)) {
        // Refuses absolute locations and names with "..".
        info = context->readFileInfo(Keys::FILE_INFO, IO::FileInfo());
    } else {
        info.name = context->readFilename(Keys::FILE_NAME, std::string());
        info.location = context->readFileLocation(Keys::FILE_LOCATION, Serialization::FileLocation::LENS_RELATIVE);
        if (info.location != Serialization::FileLocation::LENS_RELATIVE &&
            info.location != Serialization::FileLocation::ENGINE_RESOURCES)
            throw Exception("Scene data may not name a file outside the lens or the engine resources");
        info.root = context->getBaseDirectoryPath();
    }
    if (info.location == Serialization::FileLocation::ENGINE_RESOURCES)
        info.root = Utils::getCoreResourcesPath();
    changeFile(info);
}

void FileTextureProvider::write(Serialization::ISerializationContext* context) {
    const IO::FileInfo& info = getFileInfo();
    context->writeString(Keys::TYPE, typeNameString);
    context->writeUInt64(Keys::HASH, hash_);
    context->writeBool(Keys::USE_CACHE, useCache_);
    context->writeBool(Keys::ALLOW_DOWNSCALE, allowDownscale_);
    context->writeFileInfo(Keys::FILE_INFO, info);
    context->writeFilename(Keys::FILE_NAME, info.name);
    context->writeFileLocation(Keys::FILE_LOCATION, info.location == Serialization::FileLocation::ENGINE_RESOURCES
                                                        ? Serialization::FileLocation::ENGINE_RESOURCES
                                                        : Serialization::FileLocation::LENS_RELATIVE);
}

void FileTextureProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<FileTextureProvider, TextureProvider>("FileTextureProvider",
                                                            Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
