// The whole engine linked, but the program's main skips its start-up
// (BV::StartUp::initialiseProgram): nothing the libraries plug in is there, and each level
// fails naming the library whose initialiser did not run, until the start-up runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Base/ProgramStartUp.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/LibraryStartUp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/ExceptionMessage.h"

namespace {

// A library that is absent gets the index libraries.size(), one past the last, and the order
// checks below rely on that.
std::size_t indexOf(const std::vector<std::string>& libraries, const std::string& library) {
    return static_cast<std::size_t>(std::find(libraries.begin(), libraries.end(), library) - libraries.begin());
}

// The record of started libraries is shared by the whole process, so this test has to run before
// the next one, which adds a name to it and would break the first assertion. The failing calls
// likewise have to come before initialiseProgram.
TEST(EngineWithoutStartUp, EachLevelFailsNamingItsLibraryUntilTheStartUpRuns) {
    ASSERT_TRUE(BV::StartUp::initialisedLibraries().empty());
    QuorTesting::TempFolder folder;
    const std::string archive = folder.write("lens.lns", "not an archive");
    const std::string entry = "lns://" + archive + "@@/a.png";
    const std::string secret = folder.write("secret.bin", "0123456789abcdef");
    // Pairs the library whose name the message must hold with a call that needs it. The lambdas
    // hold entry and secret by reference, so both strings must outlive the array.
    const std::pair<const char*, std::function<void()>> levels[] = {
        {"vistrel_lns", [&] { BV::FileUtils::isFile(entry); }},
        {"vistrel_encryption", [&] { BV::IO::File::tryOpen(secret, BV::IO::FileAccess::ReadEncrypted); }},
        {"vistrel_platform_specific", [] { BV::OpenGL::createOpenGLContext(nullptr); }},
        {"vistrel_diorel_builtins", [] { BV::Diorel::Scene scene(nullptr); }},
        {"vistrel_core_manager", [] { BV::CoreManager engine(nullptr, BV::CoreManagerConfig{}); }},
        {"vistrel_core_manager", [] { BV::CoreManager::prefetchAssets({}, nullptr); }},
    };
    for (const auto& [library, use] : levels) {
        SCOPED_TRACE(library);
        const std::string failure = BV::Testing::exceptionMessageOf(use);
        EXPECT_NE(failure.find(library), std::string::npos) << failure;
    }

    BV::StartUp::initialiseProgram();
    BV::StartUp::initialiseProgram();  // a second call does nothing
    // Checks the record alone, without repeating the calls, which use null arguments or a file
    // that is no archive.
    for (const auto& [library, use] : levels) {
        SCOPED_TRACE(library);
        EXPECT_TRUE(BV::StartUp::isInitialised(library));
    }
    // lens.lns holds plain text, so the call may still fail for a reason of its own; only the
    // library's name must be gone from the message.
    EXPECT_EQ(BV::Testing::exceptionMessageOf(levels[0].second).find("vistrel_lns"), std::string::npos);
    EXPECT_EQ(BV::Testing::exceptionMessageOf(levels[1].second).find("vistrel_encryption"), std::string::npos);
    EXPECT_NO_THROW(BV::CoreManager::prefetchAssets({}, nullptr));

    // Each library once, the lower levels first.
    const std::vector<std::string> libraries = BV::StartUp::initialisedLibraries();
    // std::unique finds only neighbouring duplicates, so a copy is sorted while the original keeps
    // the start-up order for indexOf.
    std::vector<std::string> unique = libraries;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
    const std::vector<std::string> byLevel = {"vistrel_encryption", "vistrel_opengl",          "vistrel_gl_textures",
                                              "vistrel_renderer",   "vistrel_diorel_builtins", "vistrel_core_manager"};
    for (std::size_t i = 0; i + 1 < byLevel.size(); ++i) {
        EXPECT_LT(indexOf(libraries, byLevel[i]), indexOf(libraries, byLevel[i + 1]))
            << byLevel[i] << " before " << byLevel[i + 1];
        // Needed besides the order check: with 6 libraries a missing second name gets index 6, and
        // 2 < 6 would pass. A missing first name already fails there, since no index is above 6.
        EXPECT_LT(indexOf(libraries, byLevel[i + 1]), libraries.size()) << byLevel[i + 1];
    }
}

// A library's record of its start-up: what needs one that did not run fails naming both.
TEST(EngineWithoutStartUp, RequiringALibraryThatDidNotStartNamesItAndItsUser) {
    const std::string failure =
        BV::Testing::exceptionMessageOf([] { BV::StartUp::requireInitialised("vistrel_physics", "A physics world"); });
    EXPECT_NE(failure.find("vistrel_physics"), std::string::npos) << failure;
    EXPECT_NE(failure.find("A physics world"), std::string::npos) << failure;
    EXPECT_NE(failure.find("BV::StartUp::initialiseProgram"), std::string::npos) << failure;
    // Recording the name is enough for requireInitialised to pass; the test starts no physics
    // library.
    BV::StartUp::libraryInitialised("vistrel_physics");
    EXPECT_NO_THROW(BV::StartUp::requireInitialised("vistrel_physics", "A physics world"));
}

}  // namespace
