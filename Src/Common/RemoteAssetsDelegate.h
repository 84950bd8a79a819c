#pragma once
// The host's door to remote assets: the engine asks for an asset by
// descriptor and receives a local path through the callback, which the host
// calls once, on any thread, during or after the call.

#include <cstdint>
#include <functional>
#include <string>

namespace BV {

class RemoteAssetsDelegate {
public:
    enum class AssetType : std::int32_t { DeviceDependentResource = 3 };

    struct AssetDescriptor {
        AssetType assetType = AssetType::DeviceDependentResource;
        std::string assetId;
        std::string texts[6];
    };

    struct DownloadResponse {
        std::string path;
        bool success = false;
    };

    using DownloadCallback = std::function<void(DownloadResponse&&)>;

    virtual void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback callback) = 0;
    virtual std::string uploadAsset(const std::string& path, const std::string& name) = 0;
    virtual ~RemoteAssetsDelegate() = default;
};

}  // namespace BV
