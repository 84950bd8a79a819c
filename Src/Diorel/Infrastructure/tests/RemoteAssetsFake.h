#pragma once
// The host's remote assets for lens-service tests: every request is kept for the test to
// answer, and the user-data and cache folders point into one folder for the process.

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Common/Utils.h"
#include "testing/base/TempFolder.h"

namespace BV::Diorel::Testing {

// Keeps every request; the test answers them, from this thread or another one.
class FakeRemoteAssets final : public RemoteAssetsDelegate {
public:
    void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback completion) override {
        requests.push_back(descriptor);
        completions.push_back(std::move(completion));
    }
    std::string uploadAsset(const std::string& path, const std::string&, const std::string&, const std::string&,
                            const std::string& batchId, bool flag, AssetType type,
                            BV::Common::Callable<void(UploadResponse&&)> completion) override {
        uploads.push_back({path, flag, type, batchId});
        uploadCompletions.push_back(std::move(completion));
        return "upload-" + std::to_string(uploads.size());
    }
    void answer(std::size_t index, bool success, const std::string& path) {
        completions.at(index)(DownloadResponse{path, success});
    }
    struct Upload {
        std::string path;
        bool flag;
        AssetType type;
        std::string batchId;
    };
    std::vector<AssetDescriptor> requests;
    std::vector<DownloadCallback> completions;
    std::vector<Upload> uploads;
    std::vector<BV::Common::Callable<void(UploadResponse&&)>> uploadCompletions;
};

// The cache folders are set once per process.
inline const QuorTesting::TempFolder& cacheFolders() {
    static const QuorTesting::TempFolder folders;
    static const bool set = [] {
        BV::Utils::setUserDataCachePath(folders.file("userdata"));
        BV::Utils::setCachePath(folders.file("cache"));
        return std::filesystem::create_directories(folders.file("userdata"));
    }();
    (void)set;
    return folders;
}

}  // namespace BV::Diorel::Testing
