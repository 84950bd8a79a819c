#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/ZavaVid/FileUtils.h"
#include "testing/base/TempFolder.h"

using namespace ZavaVid;

namespace {
// While alive, no further descriptor can be opened: the soft limit is set to the
// lowest free descriptor, so every open fails with EMFILE, whoever the user is.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};
}  // namespace

TEST(ZavaVidFileUtils, AFolderThatCannotBeListedIsHandedToTheFileVisitor) {
    QuorTesting::TempFolder folder;
    folder.write("inner/a.bin", "a");
    std::vector<std::string> files, folders;
    auto onFile = [&files](const std::string& p) {
        files.push_back(p);
        return false;
    };
    auto onDirectory = [&folders](const std::string& p) {
        folders.push_back(p);
        return true;
    };
    bool walked = true;
    {
        NoFreeDescriptors tight;
        walked = FileUtils::WalkPathRecursive(folder.path(), onFile, onDirectory);
    }
    EXPECT_FALSE(walked);
    EXPECT_EQ(files, std::vector<std::string>{folder.path()});
    EXPECT_TRUE(folders.empty());

    files.clear();
    EXPECT_FALSE(FileUtils::WalkPathRecursive(folder.path(), onFile, onDirectory));
    EXPECT_EQ(files, std::vector<std::string>{folder.path() + "/inner/a.bin"});
    EXPECT_EQ(folders, (std::vector<std::string>{folder.path(), folder.path() + "/inner"}));
}

TEST(ZavaVidFileUtils, AFileThatCannotBeScrambledIsLeftAsItWasAndFailsTheWalk) {
    QuorTesting::TempFolder folder;
    const std::string model = folder.write("model.bin", "weights");
    // A folder where the scrambled copy would go: the copy cannot be written, whoever the user is.
    std::filesystem::create_directory(model + "_tmp");
    EXPECT_FALSE(FileUtils::ObfuscateDirectoryRecursive(model));
    EXPECT_EQ(QuorTesting::TempFolder::read(model), "weights");
    std::filesystem::remove(model + "_tmp");
    EXPECT_TRUE(FileUtils::ObfuscateDirectoryRecursive(model));
    EXPECT_NE(QuorTesting::TempFolder::read(model), "weights");
}
