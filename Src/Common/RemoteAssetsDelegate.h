#pragma once
// The host interface through which the engine asks for remote assets: downloads
// answered with a local file, and uploads answered later by id.

#include <cstdint>
#include <string>
#include <vector>

#include "Src/Common/Base/Callable.h"

namespace BV {

class RemoteAssetsDelegate {
public:
    enum class AssetType : std::int32_t {
        UserGenerated = 0,
        Standard = 1,
        Url = 2,
        DeviceDependent = 3,
        AvatoonGlb = 4,
        Persisted = 5
    };

    struct AssetDescriptor {
        AssetType assetType = AssetType::Standard;
        std::string id;  // for Url, the URL
        std::string avatarId;
        std::string lensId;
        std::string encryptionKey;
        std::string encryptionIv;
        std::string url;
        std::string checksum;
    };

    struct DownloadResponse {
        std::string path;
        bool success = false;
    };

    struct UploadResponse {
        std::string id;
        std::string url;
        std::vector<std::uint8_t> data;
        bool success = false;
    };

    using DownloadCallback = Common::Callable<void(DownloadResponse&&)>;

    // The host calls the completion once, now or later, on the thread that asked (the
    // scene's): the engine keeps no lock around the requests waiting for it.
    virtual void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback completion) = 0;
    // The upload's id, empty when nothing was accepted; the response comes later, on the
    // thread that asked as well.
    virtual std::string uploadAsset(const std::string& path, const std::string& lensId,
                                    const std::string& encryptionKey, const std::string& encryptionIv,
                                    const std::string& batchId, bool flag, AssetType type,
                                    Common::Callable<void(UploadResponse&&)> completion) = 0;
    virtual ~RemoteAssetsDelegate() = default;
};

}  // namespace BV
