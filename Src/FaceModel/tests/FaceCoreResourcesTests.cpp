// The core-resources folder the face tests install lives as long as the program: it
// is there while the program runs and gone once it has ended.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/base/TempFolder.h"
#include "testing/facemodel/FaceCoreResources.h"

namespace {

TEST(FaceCoreResources, TheFolderIsThereWhileTheProgramRunsAndGoneAfterIt) {
    // Forked, so that the child sees this `parent` and has not installed the folder yet.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QuorTesting::TempFolder parent;
    // The program is a child that makes its folder under `parent` and exits normally.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", parent.path().c_str(), 1);
            const std::string& folder = BV::Testing::registerFaceCoreResources();
            const bool installed = std::filesystem::exists(std::filesystem::path(folder) / "Landmarks");
            std::exit(installed && folder.starts_with(parent.path()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_empty(parent.path())) << "the program left its folder behind";
}

}  // namespace
