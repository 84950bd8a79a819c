#pragma once
// The scene's asset system: remote assets a lens asks for by id, which the host's
// remote-assets delegate downloads. Requests for one id wait together: only the first
// reaches the host, and its answer goes to every waiting request once.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"

namespace BV::Diorel::Primitives {
class Asset;
class Font;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Infrastructure {

class AssetSystem final : public ISceneSystem {
public:
    using Success = std::function<void(const std::string& id, const std::string& path,
                                       const std::shared_ptr<Primitives::Asset>& asset)>;
    using Failure = std::function<void(const std::string& id)>;

    explicit AssetSystem(Scene* scene = nullptr) : scene_(scene) {}
    std::string_view systemName() const override { return "AssetSystem"; }

    // A new platform font of that name on every call.
    std::shared_ptr<Primitives::Font> getSystemFont(const std::string& name) const;
    // A new platform font named after the localisation's first fallback font; none when the
    // lens has no fallback fonts (or no localisation delegate to ask).
    std::shared_ptr<Primitives::Font> getDefaultSystemFont() const;

    // The host's delegate; without one, the lens context's is asked.
    void setRemoteAssetsDelegate(std::weak_ptr<RemoteAssetsDelegate> delegate) { delegate_ = std::move(delegate); }
    // Without a delegate the failure is called at once. A downloaded file becomes a binary
    // asset over it (the host's file, outside the lens).
    void downloadAsset(const std::string& id, RemoteAssetsDelegate::AssetType type, Success success, Failure failure,
                       const std::string& text);
    // A texture of the scene whose pixels scripts write, zero-filled. Sizes past the
    // largest texture side, and formats without a pixel size, are refused.
    std::shared_ptr<Primitives::Texture> createProceduralTexture(uint32_t width, uint32_t height,
                                                                 Graphics::INativeTexture::Format format);
    // Drops the waiting callbacks; answers that come later find none.
    void cleanCallbacks() { pending_.clear(); }

private:
    struct Waiting {
        std::vector<Success> successes;
        std::vector<Failure> failures;
    };
    std::shared_ptr<RemoteAssetsDelegate> delegate() const;
    void answer(const std::string& id, RemoteAssetsDelegate::DownloadResponse&& response);

    Scene* scene_;
    std::weak_ptr<RemoteAssetsDelegate> delegate_;
    std::map<std::string, Waiting> pending_;
    // Answers arriving after the system is gone are dropped.
    std::shared_ptr<AssetSystem*> alive_ = std::make_shared<AssetSystem*>(this);
};

}  // namespace BV::Diorel::Infrastructure
