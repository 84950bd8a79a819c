#pragma once
// Serves the assets lenses ask for from a folder among the application's own
// resources; never uses the network and never uploads.

#include <memory>
#include <string>

#include "Src/Common/RemoteAssetsDelegate.h"

namespace BV {
class CoreManager;
}

namespace VCam {

class RemoteAssetsDelegate : public BV::RemoteAssetsDelegate {
public:
    RemoteAssetsDelegate(std::shared_ptr<BV::CoreManager> engine, std::string assetFolder)
        : engine_(std::move(engine)), assetFolder_(std::move(assetFolder)) {}
    // Answers at once: the file's path inside the asset folder, or failure for
    // a missing file and for an identifier that would leave the folder.
    void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback callback) override;
    // Nothing is uploaded.
    std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, AssetType,
                            BV::Common::Callable<void(UploadResponse&&)>) override {
        return {};
    }

private:
    std::shared_ptr<BV::CoreManager> engine_;  // kept, not used
    std::string assetFolder_;
};

}  // namespace VCam
