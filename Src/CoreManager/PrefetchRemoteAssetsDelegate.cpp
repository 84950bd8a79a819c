/*
 * Answers asset requests from a table of known paths and collects the descriptors it cannot
 * resolve, without downloading anything. The completion, if set, runs before downloadAsset()
 * returns.
 */
#include "Src/CoreManager/internal/PrefetchRemoteAssetsDelegate.h"

namespace BV {

void PrefetchRemoteAssetsDelegate::downloadAsset(const AssetDescriptor& descriptor,
                                                 Common::Callable<void(DownloadResponse&&)> completion) {
    DownloadResponse response;
    auto known = knownAssets_.find(descriptor.id);
    if (known != knownAssets_.end()) {
        response.path = known->second;
        // A known asset with an empty path counts as failed but is not listed as missing.
        response.success = !response.path.empty();
    } else {
        missingAssets_.push_back(descriptor);
    }
    if (completion)
        completion(std::move(response));
}

}  // namespace BV
