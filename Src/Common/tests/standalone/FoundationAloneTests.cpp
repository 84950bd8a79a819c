// The foundation linked alone: the hooks the higher layers install are missing.
// Archive paths fail naming the library; the rest answers "nothing".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Environment.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/IO/EncryptedFileOpener.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Utils.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

namespace {

using BV::FileUtils;
using QuorTesting::TempFolder;

// An archive path is an error naming the archive library to link, not a path to nothing.
TEST(FoundationAlone, ArchivePathsFailNamingTheArchiveLibrary) {
    ASSERT_EQ(BV::archiveFileSystem(), nullptr);  // no archive layer in this program
    TempFolder folder;
    const std::string archive = folder.write("lens.lns", "not read");
    const std::string entry = "lns://" + archive + "@@/a.png";
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"isFile", [&] { FileUtils::isFile(entry); }},
        {"isDirectory", [&] { FileUtils::isDirectory(entry); }},
        {"checkPathExists", [&] { FileUtils::checkPathExists(entry); }},
        {"openResourceFile", [&] { BV::Utils::openResourceFile(entry.c_str(), "rb"); }},
        {"getPathAccessor", [&] { FileUtils::getPathAccessor(entry); }},
        {"copyFile", [&] { FileUtils::copyFile(entry, folder.file("copy.png")); }},
        {"copyDir", [&] { FileUtils::copyDir(entry, folder.file("copy")); }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        try {
            use();
            ADD_FAILURE() << "an archive path without the archive library did not fail";
        } catch (const BV::Exception& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("vistrel_lns"), std::string::npos) << what;
            EXPECT_NE(what.find(entry), std::string::npos) << what;
        }
    }
    EXPECT_FALSE(FileUtils::isFile(folder.file("copy.png")));

    BV::Testing::LogCapture log(BV::Testing::LogCapture::KEEP_MASK);
    EXPECT_FALSE(FileUtils::compressPathToLns(archive, folder.file("packed.lns")));
    EXPECT_EQ(log.count("needs the lens archive library vistrel_lns"), 1u);
    EXPECT_FALSE(FileUtils::isFile(folder.file("packed.lns")));
}

TEST(FoundationAlone, EncryptedResourcesDoNotOpenWithoutTheCryptor) {
    ASSERT_EQ(BV::IO::encryptedFileOpener(), nullptr);
    TempFolder folder;
    const std::string path = folder.write("secret.bin", "0123456789abcdef");
    EXPECT_FALSE(BV::IO::File::tryOpen(path, BV::IO::FileAccess::ReadEncrypted).has_value());
    EXPECT_TRUE(BV::IO::File::tryOpen(path, BV::IO::FileAccess::Read).has_value());
}

TEST(FoundationAlone, GraphicsFactsAreEmptyWithoutTheGLLayer) {
    EXPECT_EQ(BV::Environment::gpuModel(), 0);
    EXPECT_EQ(BV::Environment::rendererType(), 0);
    EXPECT_TRUE(BV::Environment::rendererName().empty());
}

TEST(FoundationAlone, EngineContextsLiveAndClearWithoutTheGLLayers) {
    BV::BrevantCoreContext* context = BV::BrevantCoreContext::getContext(true);
    ASSERT_NE(context, nullptr);  // no OpenGL context can be current: the thread's own one
    EXPECT_EQ(BV::BrevantCoreContext::getContext(true), context);
    context->clear();  // no member clearers installed
    BV::BrevantCoreContext::deleteCurrentContext();
    EXPECT_EQ(BV::BrevantCoreContext::getContext(false), nullptr);
}

}  // namespace
