#include "Src/Diorel/Infrastructure/AssetSystem.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Logging.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Text/Font.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/Serialization/FileLocation.h"

namespace BV::Diorel::Infrastructure {

std::shared_ptr<RemoteAssetsDelegate> AssetSystem::delegate() const {
    if (auto own = delegate_.lock())
        return own;
    if (scene_ && scene_->getLensContext() && scene_->getLensContext()->delegates)
        return scene_->getLensContext()->delegates->getRemoteAssetsDelegate().lock();
    return nullptr;
}

void AssetSystem::downloadAsset(const std::string& id, RemoteAssetsDelegate::AssetType type, Success success,
                                Failure failure, const std::string&) {
    auto host = delegate();
    if (!host) {
        if (failure)
            failure(id);
        return;
    }
    auto [entry, first] = pending_.try_emplace(id);
    entry->second.successes.push_back(std::move(success));
    entry->second.failures.push_back(std::move(failure));
    if (!first)
        return;
    RemoteAssetsDelegate::AssetDescriptor descriptor;
    descriptor.assetType = type;
    descriptor.id = id;
    std::weak_ptr<AssetSystem*> alive = alive_;
    host->downloadAsset(descriptor, [alive, id](RemoteAssetsDelegate::DownloadResponse&& response) {
        if (auto system = alive.lock())
            (*system)->answer(id, std::move(response));
    });
}

void AssetSystem::answer(const std::string& id, RemoteAssetsDelegate::DownloadResponse&& response) {
    auto found = pending_.find(id);
    if (found == pending_.end())
        return;
    Waiting waiting = std::move(found->second);
    pending_.erase(found);
    if (!response.success) {
        BV_LOG_ERROR("Asset download failed for id: %s\n", id.c_str());
        for (const auto& failure : waiting.failures)
            if (failure)
                failure(id);
        return;
    }
    BV_LOG_INFO("Asset download succeeded for id: %s\n", id.c_str());
    auto provider = std::make_shared<Resources::BinFileProvider>(
        scene_, IO::FileInfo(response.path, "", Serialization::FileLocation::ABSOLUTE));
    auto asset = std::make_shared<Primitives::BinAsset>(scene_, provider);
    for (const auto& success : waiting.successes)
        if (success)
            success(id, response.path, asset);
}

namespace {
constexpr uint32_t MAX_PROCEDURAL_SIDE = 16384;
}

std::shared_ptr<Primitives::Texture> AssetSystem::createProceduralTexture(uint32_t width, uint32_t height,
                                                                          Graphics::INativeTexture::Format format) {
    if (width > MAX_PROCEDURAL_SIDE || height > MAX_PROCEDURAL_SIDE)
        throw Exception("Procedural texture size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is too large");
    if (Resources::ProceduralTextureProvider::bytesPerPixel(format) == 0)
        throw Exception("Procedural texture format " + std::to_string(static_cast<int>(format)) + " is not supported");
    auto provider = std::make_shared<Resources::ProceduralTextureProvider>(scene_, width, height, format, true);
    return std::make_shared<Primitives::Texture>(scene_, std::move(provider));
}

std::shared_ptr<Primitives::Font> AssetSystem::getSystemFont(const std::string& name) const {
    return std::make_shared<Primitives::Font>(scene_, name);
}

std::shared_ptr<Primitives::Font> AssetSystem::getDefaultSystemFont() const {
    auto* localization = scene_ ? scene_->getLocalizationSystem() : nullptr;
    if (!localization)
        return nullptr;
    std::vector<std::string> fonts;
    try {
        fonts = localization->getFallbackFonts();
    } catch (const Exception&) {
        return nullptr;
    }
    return fonts.empty() ? nullptr : getSystemFont(fonts.front());
}

}  // namespace BV::Diorel::Infrastructure
