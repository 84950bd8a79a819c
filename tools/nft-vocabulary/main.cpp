// nft-vocabulary FOLDER: writes the natural-feature detectors' two vocabulary
// trees (ORB blurry and ORB sharp) into FOLDER, clustered from opencv-doc
// pictures that serve as no target. Exits 1 when the pictures are missing or a
// file cannot be written, 2 on bad arguments.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/OE/Localizer/VocabularyBuilder/VocabularyTreeBuilder.h"
#include "src/OE/NFT/Detection/DetectorState.h"

namespace {

namespace VocabularyConstants {
// The trailing slash matters, because run() appends bare file names straight to this string.
constexpr const char* PICTURES = "/usr/share/doc/opencv-doc/examples/data/";
constexpr int FEATURES_PER_PICTURE = 1500;
constexpr int BRANCHING = 10;
constexpr int DEPTH = 2;
}  // namespace VocabularyConstants

// A failed open leaves the stream in a failed state, so the write does nothing and the result is
// false. Binary mode keeps the tree's bytes unaltered, and an existing file is replaced.
bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The return value becomes the process exit code.
int run(const std::filesystem::path& folder) {
    std::vector<std::string> pictures;
    for (const char* name : {"baboon.jpg", "fruits.jpg", "building.jpg", "leuvenA.jpg", "aero1.jpg"}) {
        pictures.push_back(std::string(VocabularyConstants::PICTURES) + name);
    }
    const cv::Mat descriptors = OE::Localizer::orbDescriptorsOf(pictures, VocabularyConstants::FEATURES_PER_PICTURE);
    // The count is taken over the pictures together: 9 rows stop here, 10 go on, so one unreadable
    // picture need not end the run.
    if (descriptors.rows < VocabularyConstants::BRANCHING) {
        std::fprintf(stderr, "nft-vocabulary: the opencv-doc pictures under %s are missing\n",
                     VocabularyConstants::PICTURES);
        return 1;
    }
    // Built once, since both detector files receive the same bytes.
    const std::string tree =
        OE::Localizer::buildVocabularyTreeFile(descriptors, VocabularyConstants::BRANCHING, VocabularyConstants::DEPTH);
    // The error code overload keeps a failure from throwing. It is not tested here; a folder that
    // could not be made shows up as a failed open in writeFile.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const char* name :
         {OE::NFT::DetectorConstants::BLURRY_TREE_FILE, OE::NFT::DetectorConstants::SHARP_TREE_FILE}) {
        // The first failure ends the run, so the blurry file may already be in place when the
        // sharp one fails.
        if (!writeFile(folder / name, tree)) {
            std::fprintf(stderr, "nft-vocabulary: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    std::printf("%d descriptors, %d-way tree of depth %d written to %s\n", descriptors.rows,
                VocabularyConstants::BRANCHING, VocabularyConstants::DEPTH, folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    // argc counts the program name too, so 2 means exactly one argument.
    if (argc != 2) {
        std::fprintf(stderr, "usage: nft-vocabulary FOLDER\n");
        return 2;
    }
    // Exceptions from clustering or path handling end as exit code 1, like the failures run()
    // reports itself.
    try {
        return run(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nft-vocabulary: %s\n", e.what());
        return 1;
    }
}
