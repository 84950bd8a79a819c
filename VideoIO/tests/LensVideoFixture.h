#pragma once
// Clips for the video tests: written by the platform writer into a folder,
// and packed into a lens archive opened for "lns://" paths.

#include <filesystem>
#include <memory>
#include <string>

#include "lns/LZCompressor.h"
#include "lns/ZFileSystem.h"
#include "platform/avfoundation/tests/support/ClipWriter.h"
#include "testing/base/TempFolder.h"

namespace BV::Testing {

class LensVideoFixture {
public:
    // Writes each clip into the lens folder as <name>.
    std::string addClip(const std::string& name, const Platform::AV::Testing::ClipOptions& options) {
        std::filesystem::create_directories(folder.file("lens"));
        return Platform::AV::Testing::writeClip(folder.file("lens/" + name), options);
    }
    std::string addFile(const std::string& name, const std::string& content) {
        return folder.write("lens/" + name, content);
    }
    // Packs the lens folder and opens it; the Z path root (entries follow it).
    std::string pack() {
        const std::string archive = folder.file("lens.lns");
        LNS::LZCompressor(LNSCompressorConfig{}).compress(folder.file("lens"), archive);
        root = ZFileSystem::adoptPath(archive) + "/";
        accessor = ZFileSystem::getFileSystem()->openArchive(root);
        return root;
    }

    QuorTesting::TempFolder folder;
    std::string root;
    std::shared_ptr<ResourceAccessor> accessor;
};

}  // namespace BV::Testing
