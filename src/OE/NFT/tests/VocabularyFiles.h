#pragma once
// The natural-feature detector's vocabulary in the engine's core resources: the
// build writes one there; else one clustered from opencv-doc pictures that are
// not targets is written once and left for the other tests.

#include "Src/Common/Utils.h"
#include "src/OE/Localizer/VocabularyBuilder/VocabularyTreeBuilder.h"
#include "src/OE/NFT/Detection/DetectorState.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace OE::NFT::testing {

// Writes `bytes` at `path` unless a file is there: through a temporary name, so a test
// reading the shared core resources at the same time never sees half a file.
inline void writeOnce(const std::filesystem::path& path, const std::string& bytes) {
    if (std::filesystem::exists(path))
        return;
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path partial = path.string() + ".partial-" + std::to_string(::getpid());
    std::ofstream(partial, std::ios::binary) << bytes;
    std::filesystem::rename(partial, path);
}

inline void ensureVocabularyFiles(const std::filesystem::path& systemData) {
    const std::string data = "/usr/share/doc/opencv-doc/examples/data/";
    for (const char* name :
         {OE::NFT::DetectorConstants::BLURRY_TREE_FILE, OE::NFT::DetectorConstants::SHARP_TREE_FILE}) {
        if (std::filesystem::exists(systemData / name))
            continue;
        static const std::string tree = [&] {
            const cv::Mat descriptors =
                OE::Localizer::orbDescriptorsOf({data + "baboon.jpg", data + "fruits.jpg", data + "building.jpg",
                                                 data + "leuvenA.jpg", data + "aero1.jpg"},
                                                1500);
            return OE::Localizer::buildVocabularyTreeFile(descriptors, 10, 2);
        }();
        writeOnce(systemData / name, tree);
    }
}

}  // namespace OE::NFT::testing
