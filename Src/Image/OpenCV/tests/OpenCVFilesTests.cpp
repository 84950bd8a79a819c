#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Image/OpenCV/OpenCVFiles.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV;

namespace {

// A picture whose every pixel differs from its neighbours, so a lossy or shifted copy shows.
cv::Mat gradient() {
    cv::Mat picture(7, 5, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<unsigned char>(30 * x), static_cast<unsigned char>(20 * y),
                          static_cast<unsigned char>(7 * x + 11 * y));
    return picture;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

}  // namespace

TEST(OpenCVFiles, ModuleOfThisBuildEncodesDecodesReadsAndWrites) {
    IOpenCVFiles& files = openCVFiles();
    const cv::Mat picture = gradient();
    std::vector<unsigned char> png;
    ASSERT_TRUE(files.encode(".png", picture, png, {cv::IMWRITE_PNG_COMPRESSION, 1}));
    EXPECT_TRUE(samePixels(files.decode(png, cv::IMREAD_UNCHANGED), picture));

    QuorTesting::TempFolder folder;
    const std::string path = folder.path() + "/picture.png";
    ASSERT_TRUE(files.write(path, picture, {}));
    EXPECT_TRUE(samePixels(files.read(path, cv::IMREAD_COLOR), picture));
    // OpenCV's own answers for what it cannot use.
    EXPECT_TRUE(files.decode(std::vector<unsigned char>{1, 2, 3}, cv::IMREAD_UNCHANGED).empty());
    EXPECT_THROW(files.encode(".nosuchformat", picture, png, {}), cv::Exception);

    auto capture = files.makeVideoCapture();
    EXPECT_FALSE(capture->open(folder.path() + "/missing.mp4", cv::CAP_FFMPEG));
    EXPECT_FALSE(capture->isOpened());
}

TEST(OpenCVFiles, ModuleIsLookedForInTheProgramsBuildTreeOrBelowTheInstallPrefix) {
    struct Case {
        std::string program;
        std::string installPrefix;
        std::string buildTree;
        std::vector<std::string> expected;
    };
    const std::string file = OpenCVFilesModule::FILE_NAME;
    const std::vector<Case> cases = {
        {"/opt/quor/bin/QuorCamera", "/opt/quor", "/work/build", {"/opt/quor/lib/quor/" + file}},
        {"/work/build/app/Main/QuorCamera", "/usr/local", "/work/build", {"/work/build/lib/quor/" + file}},
        // A program beside the build tree, not in it, never loads from it, nor from beside itself.
        {"/work/build-old/bin/QuorCamera", "/usr/local", "/work/build", {"/usr/local/lib/quor/" + file}},
        // A copy in the system's temporary folder, where anyone can make tmp/lib/quor/.
        {"/tmp/bin/QuorCamera", "/usr/local", "/work/build", {"/usr/local/lib/quor/" + file}},
        {"/tmp/bin/QuorCamera", "/", "", {"/lib/quor/" + file}},
        {"/tmp/bin/QuorCamera", "", "", {}},
        {"/tmp/bin/QuorCamera", "relative/prefix", "", {}},
        {"", "", "/work/build", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenCVFilesLoading::candidates(c.program, c.installPrefix, c.buildTree), c.expected)
            << c.program << " " << c.installPrefix;
}

// A copy of this build's module in a folder of the test's own: loaded while it and its
// folders are the program owner's and no one else can write them, refused otherwise.
TEST(OpenCVFiles, AModuleOthersCouldHaveWrittenIsRefused) {
    QuorTesting::TempFolder folder;
    const std::string moduleFolder = folder.path() + "/lib/quor";
    std::filesystem::create_directories(moduleFolder);
    const std::string module = moduleFolder + "/" + OpenCVFilesModule::FILE_NAME;
    std::filesystem::copy_file(QUOR_OPENCV_FILES_MODULE, module);
    ::chmod(folder.path().c_str(), 0755);
    ::chmod((folder.path() + "/lib").c_str(), 0755);
    ::chmod(moduleFolder.c_str(), 0755);
    ::chmod(module.c_str(), 0644);
    const uid_t owner = ::geteuid();
    EXPECT_EQ(OpenCVFilesLoading::refusal(module, owner), "");

    struct Case {
        const char* what;
        std::string path;  // changed, then put back
        mode_t mode;
        uid_t user;  // owner while changed
        std::string reason;
    };
    const uid_t other = owner == 65534 ? 65533 : 65534;
    std::vector<Case> cases = {
        {"module writable by all", module, 0646, owner, module + " is writable by others"},
        {"module writable by a group", module, 0664, owner, module + " is writable by others"},
        {"its folder writable by all", moduleFolder, 0777, owner, moduleFolder + " is writable by others"},
        {"its folder writable by all, sticky", moduleFolder, 01777, owner, moduleFolder + " is writable by others"},
        {"a folder above writable by all", folder.path() + "/lib", 0777, owner,
         folder.path() + "/lib is writable by others"},
    };
    // Only root can give a file away.
    if (owner == 0) {
        cases.push_back({"module of another user", module, 0644, other, module + " is owned by user"});
        cases.push_back({"a folder above of another user", folder.path() + "/lib", 0755, other,
                         folder.path() + "/lib is owned by user"});
    }
    for (const Case& c : cases) {
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        // A group that is neither root's nor the owner's.
        const gid_t group = (c.mode & S_IWGRP) ? 65534 : before.st_gid;
        ASSERT_EQ(::lchown(c.path.c_str(), c.user, group), 0) << c.what;
        const std::string reason = OpenCVFilesLoading::refusal(module, owner);
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.what << ": " << reason;
        std::string error;
        EXPECT_EQ(OpenCVFilesLoading::load({module}, error), nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        ASSERT_EQ(::lchown(c.path.c_str(), before.st_uid, before.st_gid), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), before.st_mode & 07777), 0);
    }
    // A link to the module is judged by the module it leads to.
    const std::string link = folder.path() + "/link.so";
    std::filesystem::create_symlink(module, link);
    ::chmod(module.c_str(), 0666);
    EXPECT_EQ(OpenCVFilesLoading::refusal(link, owner), module + " is writable by others");
    ::chmod(module.c_str(), 0644);
    // The system's temporary folder above is world-writable with its sticky bit: no one
    // else can replace the test's folder in it, so the module loads.
    std::string error;
    EXPECT_NE(OpenCVFilesLoading::load({module}, error), nullptr) << error;
}

TEST(OpenCVFiles, WithoutTheModuleEveryCallFailsAfterOneErrorLineNamingWhatWasTried) {
    QuorTesting::TempFolder folder;
    const std::string notALibrary = folder.path() + "/" + OpenCVFilesModule::FILE_NAME;
    std::ofstream(notALibrary) << "not a shared object";
    // A real shared object, without the module's entry point.
    const std::string otherLibrary = "/lib/x86_64-linux-gnu/libz.so.1";
    const std::vector<std::string> tried = {folder.path() + "/missing/" + OpenCVFilesModule::FILE_NAME, notALibrary,
                                            otherLibrary};

    std::string error;
    EXPECT_EQ(OpenCVFilesLoading::load(tried, error), nullptr);
    for (const std::string& path : tried)
        EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(OpenCVFilesModule::ENTRY_POINT), std::string::npos) << error;

    Testing::LogCapture log;
    IOpenCVFiles& files = OpenCVFilesLoading::loadOrFail(tried);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Pictures and videos cannot be read or written"), std::string::npos);
    EXPECT_NE(log.lines()[0].find(notALibrary), std::string::npos);

    const cv::Mat picture = gradient();
    std::vector<unsigned char> bytes{1, 2};
    EXPECT_FALSE(files.encode(".png", picture, bytes, {}));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(files.decode(std::vector<unsigned char>{0x89, 'P', 'N', 'G'}, cv::IMREAD_UNCHANGED).empty());
    const std::string path = folder.path() + "/picture.png";
    EXPECT_FALSE(files.write(path, picture, {}));
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(files.read(notALibrary, cv::IMREAD_COLOR).empty());
    auto capture = files.makeVideoCapture();
    EXPECT_FALSE(capture->open(notALibrary, cv::CAP_FFMPEG));
    cv::Mat frame = picture.clone();
    capture->read(frame);
    EXPECT_TRUE(frame.empty());
}
