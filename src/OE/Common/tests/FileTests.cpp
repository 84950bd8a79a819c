#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/MemoryStream.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::SystemFileFactory;

std::string readAll(std::istream& stream) { return std::string(std::istreambuf_iterator<char>(stream), {}); }

TEST(VisionFiles, FactoryJoinsPathsWithoutNormalising) {
    struct Case {
        std::string base;
        std::string file;
        std::string subFactory;
    };
    const Case cases[] = {
        {"", "x.bin", "/a"},
        {"models", "models/x.bin", "models/a"},
        {"base/", "base//x.bin", "base//a"},
    };
    for (const Case& c : cases) {
        SystemFileFactory factory(c.base);
        EXPECT_EQ(factory.CreateFile("x.bin")->Identifier(), c.file);
        EXPECT_EQ(factory.SubFactory("a")->GetBasePath(), c.subFactory);
        EXPECT_EQ(factory.GetBasePath(), c.base);
    }
}

TEST(VisionFiles, ReadsBytesTextAndStreams) {
    QuorTesting::TempFolder folder;
    const std::string bytes("map\0data\r\n", 10);
    folder.write("sub/map.bin", bytes);
    auto file = SystemFileFactory(folder.path()).SubFactory("sub")->CreateFile("map.bin");
    EXPECT_TRUE(file->Exists());
    EXPECT_EQ(file->Identifier(), folder.path() + "/sub/map.bin");
    const std::vector<char> read = file->ReadBytes();
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
    EXPECT_EQ(file->ReadString(), bytes);
    auto stream = file->OpenStream();
    EXPECT_EQ(readAll(*stream), bytes);

    // A model source reads the file's stream itself; without a stream there is none.
    const ZavaVid::ModelManager::ModelSource source = OE::makeModelSourceFromStream(file->OpenStream());
    ASSERT_NE(source.stream, nullptr);
    EXPECT_TRUE(source.path.empty());
    EXPECT_EQ(readAll(*source.stream), bytes);
    EXPECT_THROW(OE::makeModelSourceFromStream(nullptr), std::invalid_argument);
}

// Gives up, for the calling thread alone, what lets root open any file: overriding a file's
// permissions and reading any folder. False when the kernel refuses.
bool withoutPermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[capability / 32].effective &= ~(1U << (capability % 32));
        data[capability / 32].permitted &= ~(1U << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Exists opens the file: one its reader cannot open does not exist for it. The reader runs on
// a thread bound by the file's permissions even when the tests run as root.
TEST(VisionFiles, AnUnreadableFileDoesNotExist) {
    QuorTesting::TempFolder folder;
    folder.write("locked.bin", "data");
    const std::string path = folder.path() + "/locked.bin";
    const auto existsForABoundReader = [&path](bool openable) {
        bool exists = false;
        std::thread([&] {
            ASSERT_TRUE(withoutPermissionOverride());
            const int fd = ::open(path.c_str(), O_RDONLY);
            ASSERT_EQ(fd >= 0, openable) << "the reader is not bound by the file's permissions";
            if (fd >= 0)
                ::close(fd);
            exists = OE::SimpleFile(path).Exists();
        }).join();
        return exists;
    };
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_FALSE(existsForABoundReader(false));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(existsForABoundReader(true));
}

TEST(VisionFiles, MissingFileReadsEmptyAfterOneErrorLineEach) {
    OE::Testing::VisionLogCapture capture;
    QuorTesting::TempFolder folder;
    auto file = SystemFileFactory(folder.path()).CreateFile("absent");
    const std::string path = folder.path() + "/absent";
    EXPECT_FALSE(file->Exists());
    EXPECT_TRUE(file->ReadBytes().empty());
    EXPECT_EQ(file->ReadString(), "");
    auto stream = file->OpenStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->peek(), std::char_traits<char>::eof());
    EXPECT_TRUE(stream->eof());
    EXPECT_TRUE(OE::readFileBytes(folder.path()).empty());  // a folder opens but is no file
    const std::string line = "VaroRA: Could not open file: " + path + "\n\n";
    const std::string folderLine = "VaroRA: Could not open file: " + folder.path() + "\n\n";
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{line, line, line, folderLine}));
    EXPECT_EQ(capture.lines()[0].level, 1u);
}

// A models folder can hold anything under a model's name: none of these is
// waited on or read whole.
TEST(VisionFiles, FifosAndDevicesReadEmptyWithoutBlocking) {
    QuorTesting::TempFolder folder;
    const std::string fifo = folder.path() + "/model.dnn";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.path() + "/zero.dnn";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, zero}) {
        SCOPED_TRACE(path);
        OE::Testing::VisionLogCapture capture;
        auto file = OE::SimpleFile(path);
        EXPECT_FALSE(file.Exists());
        EXPECT_TRUE(file.ReadBytes().empty());
        EXPECT_EQ(file.ReadString(), "");
        ASSERT_EQ(capture.texts().size(), 2u);
        EXPECT_EQ(capture.texts()[0], "VaroRA: Could not open file: " + path + "\n\n");
    }
}

// A file that holds less than its size says (one cut short while it is read; a
// kernel attribute file, whose size is a page) reads as the bytes it holds.
TEST(VisionFiles, AFileShorterThanItsSizeReadsWhatItHolds) {
    const std::string path = "/sys/devices/system/cpu/online";
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        GTEST_SKIP() << "no " << path;
    const std::string held = readAll(file);
    file.clear();
    file.seekg(0, std::ios::end);
    ASSERT_GT(static_cast<std::size_t>(file.tellg()), held.size());
    const std::vector<char> read = OE::readFileBytes(path);
    EXPECT_EQ(std::string(read.begin(), read.end()), held);
}

TEST(VisionMemoryStream, SeeksStayInsideTheContent) {
    OE::MemoryStream stream(std::vector<char>{'a', 'b', 'c', 'd'});
    EXPECT_EQ(stream.get(), 'a');
    EXPECT_EQ(stream.tellg(), 1);
    stream.seekg(2, std::ios::cur);
    EXPECT_EQ(stream.get(), 'd');
    stream.seekg(0, std::ios::end);
    EXPECT_EQ(stream.tellg(), 4);
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    stream.clear();
    stream.seekg(0);
    EXPECT_EQ(readAll(stream), "abcd");

    // Outside the content: the seek fails and the position stays.
    const std::pair<std::streamoff, std::ios::seekdir> outside[] = {
        {-1, std::ios::beg}, {5, std::ios::beg}, {1, std::ios::end}, {-3, std::ios::cur}};
    for (const auto& [offset, direction] : outside) {
        stream.clear();
        stream.seekg(2);
        stream.seekg(offset, direction);
        EXPECT_TRUE(stream.fail());
        stream.clear();
        EXPECT_EQ(stream.tellg(), 2);
    }
}

}  // namespace
