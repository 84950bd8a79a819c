/*
 * Checks how FileCopySerializer turns file names into stored "~/..." names and copies the named
 * files into a package folder. The fixture builds a small lens folder with other files beside it
 * in a temporary folder. The tests then write names or file infos, close the serializer and read
 * the bytes back with a BinaryDeserializer, or look at the package on disk. Writing must come
 * before close, because the stored names can be read only from the bytes that close hands out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Infrastructure/FileCopySerializer.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using BV::Diorel::Serialization::FileCopySerializer;
using QuorTesting::TempFolder;

namespace {

class FileCopy : public ::testing::Test {
protected:
    // The order of these members matters, since they are initialized from top to bottom: the two
    // paths come from temp, fileSystem needs lens, and writer needs both fileSystem and package.
    TempFolder temp;
    std::string lens = temp.file("lens");
    std::string package = temp.file("package");
    Infrastructure::FileSystem fileSystem{lens};
    FileCopySerializer writer{&fileSystem, package};

    // Both b.png files share their last component, which makes them collide in the external
    // folder. secret.txt lies beside the lens folder, within reach of a name that climbs one level
    // up.
    void SetUp() override {
        temp.write("lens/tex/a.png", "A");
        temp.write("lens/folder/x.txt", "X");
        temp.write("photos/b.png", "first b");
        temp.write("other/b.png", "second b");
        temp.write("secret.txt", "secret");
    }
    // The stored (path, location) of each key written so far.
    std::vector<std::pair<std::string, uint32_t>> stored(const std::vector<const char*>& keys) {
        // Closes the shared writer, so a test calls this once, after its last write.
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes);
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const char* key : keys) {
            reader.begin(key);
            out.emplace_back(reader.readString("path"), reader.readUInt32("location"));
            reader.end();
        }
        return out;
    }
    // Gives the message as a value, so that a test can compare it whole or search it. Only
    // BV::Exception is caught; another type leaves this helper and fails the test.
    std::string failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const BV::Exception& e) {
            return e.what();
        }
        return "no failure";
    }
};

}  // namespace

TEST_F(FileCopy, NamesAreStoredInTheWorkDirectoryForm) {
    // The first character is dropped and "~/" put in front of the rest, so "tex/a.png" loses its
    // "t" and becomes "~/ex/a.png". An existing file given by its full path is stored relative to
    // the lens, or by its last component under FCS_External when it lies elsewhere.
    struct Case {
        std::string name, stored;
    } cases[] = {{"/tex/a.png", "~/tex/a.png"},  // no such file: a lens name
                 {"~/tex/a.png", "~/tex/a.png"},
                 {lens + "/tex/a.png", "~/tex/a.png"},  // an existing file below the lens
                 {temp.file("photos/b.png"), "~/FCS_External/b.png"},
                 {"tex/a.png", "~/ex/a.png"}};  // the first character always goes
    for (const auto& c : cases) {
        FileCopySerializer names(&fileSystem, package);
        names.writeFilename("f", c.name);
        std::vector<char> bytes;
        names.close(bytes);
        Serialization::BinaryDeserializer reader(bytes);
        EXPECT_EQ(reader.readString("f"), c.stored) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(package)) << "names alone copy nothing";
    EXPECT_EQ(FileCopySerializer::toWorkDirectoryPath("/tex/a.png"), "~/tex/a.png");
    EXPECT_EQ(fileSystem.getRelativeFilePath(lens + "/tex/a.png"), "~/tex/a.png");
    EXPECT_THROW(fileSystem.getRelativeFilePath(temp.file("photos/b.png")), BV::Exception);
}

TEST_F(FileCopy, FileInfosCopyTheirFilesIntoThePackage) {
    // The infos made with 2 and a full path come back with location 0, like those made with 0 and
    // the lens folder: once copied, a file is named relative to the package.
    writer.writeFileInfo("folder", BV::IO::FileInfo("~/folder", lens, 0));
    writer.writeFileInfo("lensFile", BV::IO::FileInfo("~/tex/a.png", lens, 0));
    writer.writeFileInfo("inside", BV::IO::FileInfo(lens + "/folder/x.txt", "", 2));
    writer.writeFileInfo("external", BV::IO::FileInfo(temp.file("photos/b.png"), "", 2));
    // Has the same last component as "external", so both get one stored name, and this copy
    // replaces the contents "first b".
    writer.writeFileInfo("sameName", BV::IO::FileInfo(temp.file("other/b.png"), "", 2));
    auto names = stored({"folder", "lensFile", "inside", "external", "sameName"});
    using Stored = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(names, (Stored{{"~/folder", 0},
                             {"~/tex/a.png", 0},
                             {"~/folder/x.txt", 0},
                             {"~/FCS_External/b.png", 0},
                             {"~/FCS_External/b.png", 0}}));
    EXPECT_EQ(TempFolder::read(package + "/tex/a.png"), "A");
    EXPECT_EQ(TempFolder::read(package + "/folder/x.txt"), "X");
    EXPECT_EQ(TempFolder::read(package + "/FCS_External/b.png"), "second b") << "the later copy remains";
}

TEST_F(FileCopy, FailedCopiesNameBothPaths) {
    // The first copy has to succeed, because it creates the package folder that the second one
    // runs into.
    writer.writeFileInfo("folder", BV::IO::FileInfo("~/folder", lens, 0));
    EXPECT_EQ(failureOf([&] { writer.writeFileInfo("again", BV::IO::FileInfo("~/folder", lens, 0)); }),
              "FileCopySerializer::Unable to copy file from '" + lens + "/folder' to '" + package + "/folder'")
        << "a folder is never copied over an existing one";
    EXPECT_EQ(failureOf([&] { writer.writeFileInfo("missing", BV::IO::FileInfo("~/none.png", lens, 0)); }),
              "FileCopySerializer::Unable to copy file from '" + lens + "/none.png' to '" + package + "/none.png'");
}

// Lens names cannot steer a copy out of the lens folder or out of the package.
TEST_F(FileCopy, NamesThatClimbOutOfTheirFolderCopyNothing) {
    // Taken from the lens folder, "~/../secret.txt" leads to a file that does exist, so a missing
    // source can't be what makes the copy fail.
    for (const char* name : {"~/../secret.txt", "../secret.txt", "~/tex/../../secret.txt"}) {
        FileCopySerializer one(&fileSystem, package);
        EXPECT_NE(failureOf([&] {
                      one.writeFileInfo("f", BV::IO::FileInfo(name, lens, 0));
                  }).find("FileCopySerializer::Unable to copy file"),
                  std::string::npos)
            << name;
    }
    EXPECT_FALSE(std::filesystem::exists(package));
}

// Names that stand for a folder of the package itself (its root, or the external folder)
// rather than an entry in it copy nothing: "/" would pour the whole file system in.
TEST_F(FileCopy, NamesWithoutALastComponentCopyNothing) {
    // A trailing "/" leaves the last component empty, so "photos/" would map to the external
    // folder itself. "~/tex/.." comes back to the lens folder, and would map to the package root.
    const BV::IO::FileInfo infos[] = {
        {"/", "", 2}, {temp.file("photos") + "/", "", 2}, {"", lens, 0}, {"~/tex/..", lens, 0}, {"~/.", lens, 0}};
    for (const auto& info : infos) {
        FileCopySerializer one(&fileSystem, package);
        EXPECT_NE(failureOf([&] { one.writeFileInfo("f", info); }).find("FileCopySerializer::Unable to copy file"),
                  std::string::npos)
            << info.name;
    }
    EXPECT_FALSE(std::filesystem::exists(package));
}

// A name counts as a full path only when it begins with "/": a relative lens name that
// happens to exist under the process's working folder stays a lens name.
TEST_F(FileCopy, OnlyAFullPathOfAnExistingFileIsAbsolute) {
    // Puts the process's working folder back even when the test throws. As a local it is destroyed
    // before the fixture's temp, so the process has left that folder by then.
    struct WorkingFolder {
        std::filesystem::path saved = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(saved); }
    } restore;
    // From here the bare name "b.png" does find an existing file.
    std::filesystem::current_path(temp.file("photos"));
    writer.writeFilename("f", "b.png");
    std::vector<char> bytes;
    writer.close(bytes);
    // "b.png" loses its first character and becomes "~/.png"; if it were taken for an existing
    // external file it would read "~/FCS_External/b.png".
    EXPECT_EQ(Serialization::BinaryDeserializer(bytes).readString("f"), "~/.png");
}

// Without a lens file system every full path is an external file.
TEST_F(FileCopy, WithoutAFileSystemFullPathsAreExternal) {
    FileCopySerializer bare(nullptr, package);
    // With fileSystem this same path would be stored as "~/tex/a.png", since it lies below the
    // lens.
    bare.writeFileInfo("f", BV::IO::FileInfo(lens + "/tex/a.png", "", 2));
    std::vector<char> bytes;
    bare.close(bytes);
    Serialization::BinaryDeserializer reader(bytes);
    reader.begin("f");
    EXPECT_EQ(reader.readString("path"), "~/FCS_External/a.png");
    reader.end();
    EXPECT_EQ(TempFolder::read(package + "/FCS_External/a.png"), "A");
}
