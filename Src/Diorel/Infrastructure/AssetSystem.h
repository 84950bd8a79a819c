#pragma once
// The scene's asset system: the registry of named assets that scripts and native systems
// share, prefabs saved under the user-data cache and unpacked again, assets created by type
// name, system fonts and procedural textures, and remote assets through the host's
// remote-assets delegate. Downloads of one id wait together: only the first reaches the
// host, and its answer goes to every waiting request once, in request order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Diorel/Infrastructure/IAssetSystem.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"

namespace BV::Diorel {
class SceneObject;
}
namespace BV::Diorel::Primitives {
class Asset;
class Font;
class Prefab;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Infrastructure {

namespace AssetSystemConstants {
inline constexpr const char* PREFAB_FOLDER = "Prefab";
inline constexpr const char* CONTENT_SUFFIX = "/Content";
}  // namespace AssetSystemConstants

// The scene holds it and drops its waiting callbacks when it turns off (SceneTables.cpp).
class AssetSystem final : public IAssetSystem {
public:
    using Success = BV::Common::Callable<void(const std::string& id, const std::string& path,
                                              const std::shared_ptr<Primitives::Asset>& asset)>;
    using Failure = BV::Common::Callable<void(const std::string& id)>;
    using UploadSuccess =
        BV::Common::Callable<void(const std::string& id, const std::string& url, const std::vector<uint8_t>& data)>;
    using UploadFailure = BV::Common::Callable<void(const std::string& text)>;

    explicit AssetSystem(Scene* scene = nullptr);
    ~AssetSystem() override;
    bool isOfType(std::string_view name) const override {
        return name == "AssetSystem" || name == "IAssetSystem" || name == "ScriptObject";
    }

    // Registry.
    bool hasAsset(const std::string& name) const;
    // Throws for a name not registered.
    std::shared_ptr<Primitives::Asset> getAsset(const std::string& name) const;
    // The registry shares the asset's own ownership (std::bad_weak_ptr for an asset that no
    // shared pointer owns).
    void setAsset(const std::string& name, const std::shared_ptr<Primitives::Asset>& asset);
    void removeAsset(const std::string& name);

    // A new unregistered asset of the type ("Texture" is read as "Asset.Texture").
    std::shared_ptr<Primitives::Asset> createAsset(const std::string& typeName) const;

    // Saved in a fresh folder under the user-data cache's prefab folder; not registered.
    std::shared_ptr<Primitives::Prefab> createPrefabFromAsset(const std::shared_ptr<Primitives::Asset>& asset);
    std::shared_ptr<Primitives::Prefab> createPrefabFromSceneObject(const std::shared_ptr<SceneObject>& object);
    // Instantiates an asset prefab and registers the result under the name. A failure
    // destroys what the instantiation put into the scene and leaves the registry as it was.
    std::shared_ptr<Primitives::Asset> unpackAssetPrefab(const std::string& name, Primitives::Asset* asset);
    // A prefab saved in the folder (the asset it holds for an asset prefab, the prefab
    // itself for a scene-object one); empty when the folder holds none. Not registered.
    std::shared_ptr<Primitives::Asset> tryGetPrefabAsset(const std::string& folder);
    std::shared_ptr<Primitives::Asset> tryGetPrefabAsset(const std::string& folder, const std::vector<uint8_t>& bytes);

    // Makes a platform font (a Primitives::Font) of that name for the scene. Fonts are the
    // text package's (Src/Diorel/Text): it installs the maker when linked. The maker hands
    // the font as the asset it is, which this library can give to scripts.
    using SystemFontMaker = std::shared_ptr<Primitives::Asset> (*)(Scene* scene, const std::string& name);
    static void registerSystemFontMaker(SystemFontMaker make);
    // A new platform font of that name on every call; none without the text package.
    std::shared_ptr<Primitives::Font> getSystemFont(const std::string& name) const;
    // A new platform font named after the localisation's first fallback font; none when the
    // lens has no fallback fonts. Without a localisation delegate to ask, its error reaches
    // the caller.
    std::shared_ptr<Primitives::Font> getDefaultSystemFont() const;
    // A texture of the scene whose pixels scripts write, zero-filled. Sizes past the
    // largest texture side, and formats without a pixel size, are refused.
    std::shared_ptr<Primitives::Texture> createProceduralTexture(uint32_t width, uint32_t height,
                                                                 Graphics::INativeTexture::Format format);

    // The lens context's delegate, asked for each request. Without one the failure is called
    // at once. The host answers on the scene's thread.
    void downloadAsset(const std::string& id, RemoteAssetsDelegate::AssetType type, Success success, Failure failure,
                       const std::string& checksum);
    void downloadAsset(const std::string& id, RemoteAssetsDelegate::AssetType type, const std::string& encryptionKey,
                       const std::string& encryptionIv, Success success, Failure failure, const std::string& checksum,
                       const std::string& url);
    // The host's upload id; empty (after the failure callable ran) without a delegate.
    std::string uploadAsset(const std::shared_ptr<Primitives::Asset>& asset, const std::string& encryptionKey,
                            const std::string& encryptionIv, const std::string& batchId, bool flag,
                            RemoteAssetsDelegate::AssetType type, UploadSuccess success, UploadFailure failure);

    // Script downloads: the answers are queued for the scene's next callback run.
    // A script's functions for a download: (id, path, asset) and (id).
    using DownloadedCallback =
        std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string, std::string,
                                                std::shared_ptr<Primitives::Asset>>>;
    using DownloadFailedCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string>>;
    void downloadAssetWithEventCallbacks(const DownloadedCallback& onDownloaded, const DownloadFailedCallback& onFailed,
                                         const std::string& id);
    void downloadAssetFromUrlWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                const DownloadFailedCallback& onFailed, const std::string& url,
                                                const std::string& checksum);
    // Key and IV in hexadecimal: 64 and 32 digits, sent as 32 and 16 bytes.
    void downloadUserGeneratedAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                      const DownloadFailedCallback& onFailed, const std::string& hexKey,
                                                      const std::string& hexIv, const std::string& id);
    void downloadAvatoonAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                const DownloadFailedCallback& onFailed, const std::string& id,
                                                const std::string& avatarId);
    void downloadAvatoonGlbAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                   const DownloadFailedCallback& onFailed, const std::string& id,
                                                   const std::string& avatarId);
    void downloadDeviceDependenAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                       const DownloadFailedCallback& onFailed, const std::string& id);

    void cleanCallbacks() override;

    static void bindScript(Scripting::Binder& binder);

private:
    // The registry and the pending host requests (AssetSystem.cpp).
    struct Impl;
    struct Request {
        RemoteAssetsDelegate::AssetDescriptor descriptor;
        Success success;
        Failure failure;
    };
    std::shared_ptr<RemoteAssetsDelegate> delegate() const;
    std::string lensId() const;
    void request(Request request);
    void downloadWithScript(const DownloadedCallback& onDownloaded, const DownloadFailedCallback& onFailed,
                            RemoteAssetsDelegate::AssetDescriptor descriptor);
    // The scene's thread.
    void answerDownload(const std::string& id, const RemoteAssetsDelegate::DownloadResponse& response);
    void downloadSucceeded(const std::string& id, const std::string& path);
    void failDownload(const std::string& id);
    void answerUpload(const RemoteAssetsDelegate::UploadResponse& response);
    std::shared_ptr<Primitives::Prefab> createPrefab(Serialization::SerializableWithUID* object);
    std::string packForUpload(const std::string& folder, bool removeSource) const;
    // The system fonts as assets, for scripts.
    std::shared_ptr<Primitives::Asset> makeSystemFont(const std::string& name) const;
    std::shared_ptr<Primitives::Asset> makeDefaultSystemFont() const;

    Scene* scene_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Diorel::Infrastructure
