// The foundation linked alone: the hooks the higher layers install are missing.
// Archive paths, encrypted resources and engine-context members fail naming the library; the rest
// answers "nothing".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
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

// An encrypted resource is an error naming the cryptor's library, not a missing file.
TEST(FoundationAlone, EncryptedResourcesFailNamingTheCryptorsLibrary) {
    ASSERT_EQ(BV::IO::encryptedFileOpener(), nullptr);
    TempFolder folder;
    const std::string path = folder.write("secret.bin", "0123456789abcdef");
    BV::Utils::setCoreResourcePath(folder.path());
    using BV::IO::File;
    using BV::IO::FileOptions;
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"tryOpen", [&] { File::tryOpen(path, BV::IO::FileAccess::ReadEncrypted); }},
        {"tryOpenRead", [&] { File::tryOpenRead(path, FileOptions::Encrypted); }},
        {"openRead from the bundle",
         [&] { File::openRead("secret.bin", FileOptions::FromBundle | FileOptions::Encrypted); }},
        {"a missing file", [&] { File::tryOpen(folder.file("absent.bin"), BV::IO::FileAccess::ReadEncrypted); }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        try {
            use();
            ADD_FAILURE() << "an encrypted resource without the cryptor did not fail";
        } catch (const BV::Exception& error) {
            EXPECT_NE(std::string(error.what()).find("vistrel_encryption"), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(File::tryOpen(path, BV::IO::FileAccess::Read).has_value());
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

// What only a higher layer fills (as a start-up that skipped that layer would leave it)
// fails naming the layer on clear, instead of leaking its GPU objects.
TEST(FoundationAlone, AFilledContextMemberWithoutItsLibraryFailsNamingIt) {
    int placeholder = 0;
    // A non-null member that owns nothing: this program cannot make the real objects.
    const auto fake = [&placeholder](auto& slot) {
        using Member = typename std::remove_reference_t<decltype(slot)>::element_type;
        slot = std::shared_ptr<Member>(std::shared_ptr<void>(), reinterpret_cast<Member*>(&placeholder));
    };
    using Context = BV::BrevantCoreContext;
    const std::pair<const char*, std::function<void(Context&, bool)>> members[] = {
        {"vistrel_gl_textures",
         [&](Context& c, bool fill) { fill ? fake(c.texturePoolSlot()) : c.texturePoolSlot().reset(); }},
        {"vistrel_platform_specific",
         [&](Context& c, bool fill) { fill ? fake(c.platformContextSlot()) : c.platformContextSlot().reset(); }},
        {"vistrel_opengl",
         [&](Context& c, bool fill) { fill ? fake(c.renderContextSlot()) : c.renderContextSlot().reset(); }},
        {"vistrel_gl_textures",
         [&](Context& c, bool fill) { fill ? fake(c.resourceManagerSlot()) : c.resourceManagerSlot().reset(); }},
    };
    Context context;
    for (const auto& [library, member] : members) {
        SCOPED_TRACE(library);
        member(context, true);
        try {
            context.clear();
            ADD_FAILURE() << "a member without its library was skipped";
        } catch (const BV::Exception& error) {
            EXPECT_NE(std::string(error.what()).find(library), std::string::npos) << error.what();
        }
        member(context, false);
        EXPECT_NO_THROW(context.clear());
    }
}

// With contexts but no context switch, the engine context of a context that is not current
// is kept (its objects are not deleted in the wrong context) and the error names the switch's library.
TEST(FoundationAlone, DeletingANonCurrentContextsEngineContextNeedsTheContextSwitch) {
    static BV::OpenGL::Context current = nullptr;
    int first = 0;
    int second = 0;
    const auto a = reinterpret_cast<BV::OpenGL::Context>(&first);
    const auto b = reinterpret_cast<BV::OpenGL::Context>(&second);
    BV::BrevantCoreContext::registerCurrentContextReader([] { return current; });
    current = a;
    ASSERT_NE(BV::BrevantCoreContext::getContext(true), nullptr);
    current = b;
    try {
        BV::BrevantCoreContext::deleteContextForEglContext(a);
        ADD_FAILURE() << "cleared without making its context current";
    } catch (const BV::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("vistrel_opengl"), std::string::npos) << error.what();
    }
    current = a;
    EXPECT_NE(BV::BrevantCoreContext::getContext(false), nullptr) << "the engine context was dropped";
    BV::BrevantCoreContext::deleteCurrentContext();  // current: needs no switch
    EXPECT_EQ(BV::BrevantCoreContext::getContext(false), nullptr);
    current = nullptr;
    BV::BrevantCoreContext::registerCurrentContextReader(nullptr);
}

}  // namespace
