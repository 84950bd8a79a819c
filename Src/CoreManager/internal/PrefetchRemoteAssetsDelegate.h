#pragma once
// A remote-assets delegate that answers downloads only from assets already on
// the device and remembers every asset it could not answer: running the
// trackers' resource requests through it tells which assets are missing.

#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/RemoteAssetsDelegate.h"

namespace BV {

class PrefetchRemoteAssetsDelegate final : public RemoteAssetsDelegate {
public:
    // Asset id to the local path of its file.
    explicit PrefetchRemoteAssetsDelegate(std::unordered_map<std::string, std::string> knownAssets)
        : knownAssets_(std::move(knownAssets)) {}

    // Answers synchronously: a known asset with its path (success when the path is not
    // empty); an unknown one fails and is recorded as missing.
    void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback completion) override;
    // Uploads nothing; the completion is never called.
    std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, AssetType, Common::Callable<void(UploadResponse&&)>) override {
        return {};
    }

    const std::vector<AssetDescriptor>& getMissingAssets() const { return missingAssets_; }

private:
    std::unordered_map<std::string, std::string> knownAssets_;
    std::vector<AssetDescriptor> missingAssets_;
};

}  // namespace BV
