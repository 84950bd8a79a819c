/*
 * Checks how names in a lens are turned into full paths and back, with "~/" standing for the lens
 * folder. Names are cleaned first, then the macro is replaced, and a name that climbs above the
 * macro is refused with an exception. Mappings redirect one name to another before that step, so
 * their targets go through the same check. Most tests work on text alone; only the last one opens
 * real files.
 */
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using BV::Diorel::Infrastructure::FileSystem;

TEST(LensFileSystem, ResolvesNamesInsideTheLensFolder) {
    const FileSystem files("/lens/");
    struct Case {
        const char* name;
        const char* full;
    };
    // Cleaning trims outer spaces, joins double slashes and resolves "..", and only then is the
    // macro looked for. So "b/../~/x" becomes "~/x" and then "/lens/x", while in "x/~/../y" the
    // ".." has already removed the "~". In "a~/../b" the "~" is just part of a folder's name.
    const Case cases[] = {
        {"~/a.js", "/lens/a.js"},
        {"/~/a.js", "/lens/a.js"},  // the slip before the macro is repaired
        {"a.js", "a.js"},
        {"  ~/Scripts//main.js ", "/lens/Scripts/main.js"},
        {"~/x/../y.png", "/lens/y.png"},
        {"x/~/y", "x/lens/y"},          // the first macro wherever it stands
        {"x/~/y/~/z", "x/lens/y/~/z"},  // and only the first
        {"b/../~/x", "/lens/x"},        // looked for once the name is resolved
        {"a~/../b", "b"},
        {"x/~/../y", "x/y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files.getFullFilename(c.name), c.full) << c.name;
}

TEST(LensFileSystem, RefusesMacroNamesThatClimbOut) {
    const FileSystem files("/lens/");
    // Once the parts in front cancel out, these names start with the macro and then climb above
    // it. "./~/../lens/x" is refused although its text leads back to a folder called lens.
    // "x/~/../y" in the test above passes because x still stands in front.
    for (const char* name : {"~/../x", "~/a/../../other/y", "/~/../../etc/passwd", "b/../~/../x", "./~/../lens/x",
                             "a/../~/../../etc/passwd"}) {
        // Caught by hand because the message is compared as well; it quotes the name as passed,
        // not the cleaned one.
        try {
            files.getFullFilename(name);
            ADD_FAILURE() << name << " resolved";
        } catch (const BV::Exception& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("[FileSystem] path is not in the work directory: ") + name);
        }
    }
}

TEST(LensFileSystem, KeepsTheFirstMappingOfAName) {
    FileSystem files("/lens/");
    files.mapFile("old.png", "~/new.png");
    files.mapFile("old.png", "~/other.png");
    EXPECT_EQ(files.getFullFilename("old.png"), "/lens/new.png");
    EXPECT_EQ(files.getMappedFilename("old.png"), "~/new.png");
    // Mappings are found by the name's exact text, so another spelling of the same file comes back
    // unchanged.
    EXPECT_EQ(files.getMappedFilename("./old.png"), "./old.png") << "exactly as passed";
    // Mapping a bad target raises nothing; the exception comes when the name is resolved.
    files.mapFile("escape.png", "~/../secret.png");
    EXPECT_THROW(files.getFullFilename("escape.png"), BV::Exception) << "a mapped target is checked too";

    // The capture starts here so that it counts the messages of this one mapping. " /~/fixed.png "
    // is trimmed, reported, and reported again without its first slash.
    BV::Testing::LogCapture log;
    files.mapFile("slip.png", " /~/fixed.png ");
    EXPECT_EQ(files.getMappedFilename("slip.png"), "~/fixed.png");
    EXPECT_EQ(log.count("[normalizedPath] Caught invalid relative path: /~/fixed.png"), 1u);
    EXPECT_EQ(log.count("[normalizedPath] Fixed the invalid relative path: ~/fixed.png"), 1u);
}

TEST(LensFileSystem, TellsWhatLiesInTheFolderAndGivesItsRelativeForm) {
    // The folder ends at a separator of the name, whether or not it is given with its final "/".
    struct Case {
        const char* name;
        const char* relative;  // null: outside the folder
    };
    const Case cases[] = {
        {"/lens/x", "~/x"},
        {"/lens/Sub/b.bin", "~/Sub/b.bin"},
        {"/lens//a/./c.png", "~/a/c.png"},
        {"/lens", "~/"},
        {"/lens/", "~/"},
        {"/lens/~/x", "~/~/x"},  // a folder named "~" inside the lens keeps its level
        {"/lens2/x", nullptr},
        {"/lensx", nullptr},
        {"/lens/../other/y", nullptr},
        {"/le", nullptr},
        {"lens/x", nullptr},
    };
    for (const char* folder : {"/lens/", "/lens"}) {
        const FileSystem files(folder);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(folder) + " holding " + c.name);
            EXPECT_EQ(files.isFileInWorkDirectory(c.name), c.relative != nullptr);
            // Both methods must agree: a path reported as outside has no relative form and throws.
            if (c.relative)
                EXPECT_EQ(files.getRelativeFilePath(c.name), c.relative);
            else
                EXPECT_THROW(files.getRelativeFilePath(c.name), BV::Exception);
        }
    }
    EXPECT_TRUE(FileSystem("").isFileInWorkDirectory("/anything"));
    EXPECT_EQ(FileSystem("").getRelativeFilePath("/anything/a.png"), "~/anything/a.png");
    EXPECT_EQ(FileSystem("").getRelativeFilePath("a.png"), "~/a.png");
    EXPECT_EQ(FileSystem("/").getRelativeFilePath("/tex/a.png"), "~/tex/a.png");
    // The folder is given without its final "/". The containment test still wants a separator
    // after it, but "~/" is simply swapped for the folder's text, so "~/y" turns into "/lens/x"
    // plus "y". Names land inside the folder only if it is given with the slash.
    EXPECT_FALSE(FileSystem("/lens/x").isFileInWorkDirectory("/lens/xy")) << "a sibling sharing the folder's name";
    EXPECT_EQ(FileSystem("/lens/x").getFullFilename("~/y"), "/lens/xy") << "the macro becomes the folder as given";

    const FileSystem files("/lens/");

    // Going to the relative form and back must give the cleaned path: "/lens/./c" becomes "~/c"
    // and then "/lens/c". These paths hold no macro, so the file system at "/" only cleans them.
    for (const char* path : {"/lens/a.png", "/lens/Sub/b.bin", "/lens/./c"})
        EXPECT_EQ(files.getFullFilename(files.getRelativeFilePath(path)), FileSystem("/").getFullFilename(path))
            << path;
    EXPECT_EQ(files.getRelativeFilePath("/lens/Sub/b.bin"), "~/Sub/b.bin");
    try {
        files.getRelativeFilePath("/elsewhere/y");
        ADD_FAILURE() << "a path outside the folder";
    } catch (const BV::Exception& error) {
        EXPECT_STREQ(error.what(), "Expected file path to be a subtree of '/lens/', but got '/elsewhere/y' instead");
    }
}

TEST(LensFileSystem, OpensLensFiles) {
    QuorTesting::TempFolder lens;
    lens.write("localizations.txt", "[]");
    // The slash is added because the macro is replaced by the folder's text as given.
    const FileSystem files(lens.path() + "/");
    EXPECT_EQ(files.openRead("~/localizations.txt").readAllText(), "[]");
    // A missing file can be asked for in two ways: tryOpenRead returns something that tests false,
    // openRead throws.
    EXPECT_FALSE(files.tryOpenRead("~/missing.txt"));
    EXPECT_THROW(files.openRead("~/missing.txt"), std::exception);
}
