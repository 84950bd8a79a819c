/*
 * Checks the text that GLSLPreprocessor produces from shader source: conditions are decided,
 * includes expanded, comments and layout cleaned, and other directives passed on to the GLSL
 * compiler. Each test runs a real preprocessor against a temporary folder that plays the core
 * resources. An include name is tried in the folders from backEndFolders() in order, and the
 * reader installed in SetUp fetches the file or reports that it is absent. Expected strings are
 * exact down to line feeds, because every processed text, included files too, ends with one extra
 * line feed.
 */
#include "Src/OpenGL/internal/GLSLPreprocessor.h"

#include "Src/OpenGL/ShaderUtils.h"

#include "Src/Common/ExceptionBase.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using BV::GLSLPreprocessor;
namespace fs = std::filesystem;

namespace {

// The shader folders the current render back end gives (the OpenGL back end's by default).
std::vector<std::string>& backEndFolders() {
    // The folder source set in SetUp reads this list anew at each call, so a test can change the
    // folders between two runs of the same preprocessor.
    static std::vector<std::string> folders;
    return folders;
}

// Engine shader folders in a temporary core resources folder.
class Preprocessor : public ::testing::Test {
protected:
    void SetUp() override {
        backEndFolders() = {"/diorel/desktop/glsl120/", "/diorel/"};
        BV::ShaderUtils::setShaderFolderSource([] { return backEndFolders(); });
        fs::create_directories(root_ / "diorel/desktop/glsl120");
        // The path starts with a slash, so it is appended as a string. Joining it with the path
        // operator would treat it as absolute and drop root_. An empty optional tells the
        // preprocessor to try the next folder.
        preprocessor_.setIncludeReader([this](const std::string& path) -> std::optional<std::string> {
            std::ifstream file(root_.string() + path, std::ios::binary);
            if (!file)
                return std::nullopt;
            return std::string(std::istreambuf_iterator<char>(file), {});
        });
        // Stub words instead of real GLSL make it plain in the output which required file was
        // inserted.
        write("diorel/required.glsl", "precision_stub\n");
        write("diorel/required2.glsl", "precision_stub2\n");
    }
    // The folder source is global, so it is cleared here to keep later tests from using this
    // fixture's list.
    void TearDown() override { BV::ShaderUtils::setShaderFolderSource(nullptr); }
    void write(const std::string& path, const std::string& text) {
        fs::create_directories((root_ / path).parent_path());
        // Binary mode keeps "\r\n" and "\n" as given on every platform. The temporary stream
        // closes at the end of the statement, so the file is complete when the next line reads it.
        std::ofstream(root_ / path, std::ios::binary) << text;
    }
    // Most tests skip the required include, so that the output holds nothing but what the source
    // asked for.
    std::string run(const std::string& source, GLSLPreprocessor::Defines defines = {}, bool skipRequired = true) {
        return preprocessor_.preprocessShader(source, defines, skipRequired);
    }
    std::string errorOf(const std::string& source) {
        try {
            run(source);
        } catch (const BV::Exception& error) {
            return error.what();
        }
        return "(no error)";
    }

    // Member order matters: preprocessor_ is built from profile_, and root_ from folder_, so each
    // source has to be declared first.
    BV::GLShaderProfile profile_;
    GLSLPreprocessor preprocessor_{profile_};
    QuorTesting::TempFolder folder_;
    const fs::path root_ = folder_.path();
};

}  // namespace

TEST_F(Preprocessor, StageDefinesSelectTheBranch) {
    const std::string source = "#ifdef VERTEX_SHADER\nfirst\n#else\nsecond\n#endif\n";
    // The second line feed comes from the end of the text. After the last "\n" an empty line
    // remains, and it gets a line feed of its own.
    EXPECT_EQ(run(source, {{"VERTEX_SHADER", 1}}), "first\n\n");
    EXPECT_EQ(run(source, {{"FRAGMENT_SHADER", 1}}), "second\n\n");
}

TEST_F(Preprocessor, LayoutIsCleanedAndDirectivesKeptOrConsumed) {
    const std::string source =
        "#version 120\n\n   // a comment line\n  /* block */ int a; // trailing\n#extension GL_X : enable\n"
        "#if 1\n#define A 2\n#undef A\n#endif\n";
    // Blank lines, comment lines and a leading block comment with its indent disappear, while a
    // trailing comment stays. #if and #endif are consumed, but #version, #extension, #define and
    // #undef reach the output.
    EXPECT_EQ(run(source), "#version 120\nint a; // trailing\n#extension GL_X : enable\n#define A 2\n#undef A\n\n");
}

TEST_F(Preprocessor, MacroValuesDecideConditions) {
    // Several rows differ from a C preprocessor. A repeated #define does not replace the first
    // value. With B defined as the undefined A, #ifdef B holds but defined(B) does not. A define
    // without a value compares equal to 1, and a function-like macro counts as true. In the last
    // row the division by zero yields a value equal to 0.
    const std::pair<const char*, bool> cases[] = {
        {"#define A 2\n#if A > 1\nkept\n#endif\n", true},
        {"#define A 1\n#define A 2\n#if A == 2\nkept\n#endif\n", false},  // the first value stays
        {"#define B A\n#define A 3\n#if B == 3\nkept\n#endif\n", true},
        {"#define B A\n#ifdef B\nkept\n#endif\n", true},
        {"#define B A\n#if defined(B)\nkept\n#endif\n", false},
        {"#define F(x) x\n#ifdef F\n#if F\nkept\n#endif\n#endif\n", true},
        {"#define X 1\n#undef X\n#ifdef X\nkept\n#endif\n", false},
        {"#if 0\n#elif 1\nkept\n#else\nnot\n#endif\n", true},
        {"#if 1\nkept\n#elif 1\nnot\n#endif\n", true},
        {"#if 0\n#if 1\nnot\n#endif\n#else\nkept\n#endif\n", true},
        {"#define VERTEX_SHADER 0\n#if VERTEX_SHADER == 5\nkept\n#endif\n", true},  // caller's define wins
        {"#if __VERSION__ == 120 && true && !false\nkept\n#endif\n", true},
        {"#define N\n#if N == 1\nkept\n#endif", true},
        {"#define INF 1.0/0.0\n#if defined(INF) && INF == 0\nkept\n#endif\n", true},  // no trap, no error
    };
    for (auto [source, kept] : cases) {
        const std::string output = run(source, {{"VERTEX_SHADER", 5}});
        EXPECT_EQ(output.find("kept") != std::string::npos, kept) << source << "->" << output;
        // The word "not" marks branches that must never be chosen, such as an #elif after a taken
        // #if.
        EXPECT_EQ(output.find("not"), std::string::npos) << source;
    }
}

TEST_F(Preprocessor, WindowsLineEndsDecideLikeUnixOnes) {
    write("diorel/crlf.glsl", "#pragma once\r\nfrom_include\r\n");
    const std::string source =
        "#version 120\r\n#define A 2\r\n#if A == 2\r\n#include <crlf.glsl>\r\n#include <crlf.glsl>\r\n"
        "#endif\r\n#ifdef A\r\nx = a + \\\r\n b;\r\n#endif\r\n";
    EXPECT_EQ(run(source), "#version 120\r\n#define A 2\r\nfrom_include\r\n\nx = a +  b;\r\n\n");
}

TEST_F(Preprocessor, InactiveRegionsAreNotEvaluatedButVersionCounts) {
    // The malformed conditions would raise an error if evaluated. The nested #if is still counted,
    // so the first #endif closes it and "ok" follows the second.
    EXPECT_EQ(run("#if 0\n#if (((\n#elif )))\n#endif\n#endif\nok\n"), "ok\n\n");
    // The #version line stands in a skipped region and is not emitted, yet it sets __VERSION__ to
    // 300 for the condition below.
    EXPECT_NE(run("#if 0\n#version 300 es\n#endif\n#if __VERSION__ == 300\nkept\n#endif\n").find("kept"),
              std::string::npos);
}

TEST_F(Preprocessor, BackslashJoinsLinesAndLastLineGetsOneLineFeed) {
    // The backslash and the line break vanish, and the indent of four spaces shrinks to one. With
    // the space before the backslash that makes two.
    EXPECT_EQ(run("x = a + \\\n    b;\n"), "x = a +  b;\n\n");
    EXPECT_EQ(run("last"), "last\n");
}

TEST_F(Preprocessor, IncludesExpandOnceWithPragmaOnce) {
    write("diorel/once.glsl", "#pragma once\nonce_body\n");
    write("diorel/twice.glsl", "twice_body\n");
    write("diorel/desktop/glsl120/twice.glsl", "desktop_twice\n");  // the desktop folder comes first
    const std::string output =
        run("#include <once.glsl>\n#include <once.glsl>\n#include <twice.glsl>\n#include <twice.glsl>\n");
    // Each expanded file brings its own extra line feed and the source adds the last one. The
    // second include of once.glsl adds nothing at all.
    EXPECT_EQ(output, "once_body\n\ndesktop_twice\n\ndesktop_twice\n\n\n");
    // One file named two ways is two files.
    EXPECT_EQ(run("#include <once.glsl>\n#include <./once.glsl>\n"), "once_body\n\nonce_body\n\n\n");
}

TEST_F(Preprocessor, DeepIncludeChainsExpandWhole) {
    // Only a cycle stops an include chain, however deep it goes.
    constexpr int DEPTH = 100;
    for (int i = 0; i < DEPTH; ++i)
        write("diorel/chain" + std::to_string(i) + ".glsl",
              i + 1 < DEPTH ? "#include <chain" + std::to_string(i + 1) + ".glsl>\n" : "leaf\n");
    // The leaf keeps its own line feed. The 100 files and the source then add one each, which
    // makes 101 more.
    EXPECT_EQ(run("#include <chain0.glsl>\n"), "leaf\n" + std::string(DEPTH + 1, '\n'));
}

TEST_F(Preprocessor, IncludesComeFromTheBackEndsFoldersInItsOrder) {
    write("other/a.glsl", "other_a\n");
    write("other/first/a.glsl", "first_a\n");
    write("diorel/a.glsl", "diorel_a\n");
    backEndFolders() = {"/other/first/", "/other/"};
    EXPECT_EQ(run("#include <a.glsl>\n"), "first_a\n\n\n");
    // A folder the back end does not list is not searched; a name found once stays cached.
    write("diorel/b.glsl", "diorel_b\n");
    // The file exists under /diorel/, but that folder is not in the list at this moment.
    EXPECT_EQ(errorOf("#include <b.glsl>\n"), "Preprocessor error: Can't find include file: b.glsl");
    backEndFolders() = {"/diorel/"};
    // The name a.glsl still gives first_a although its folder is no longer listed. The failed
    // search for b.glsl was not remembered, so it succeeds now.
    EXPECT_EQ(run("#include <a.glsl>\n#include <b.glsl>\n"), "first_a\n\ndiorel_b\n\n\n");
}

TEST_F(Preprocessor, RequiredIncludeIsAddedBelowVersion300) {
    const std::string marker = "#define _VL_LAST_INJECTED_DEFINE\n";
    // The OpenGL back end, linked here, installed its last injected define at start-up.
    ASSERT_EQ(BV::ShaderUtils::lastInjectedDefineLine(), marker);
    const std::string withMarker = "#version 100\n" + marker + "body\n";
    // The stub goes directly after the marker line, below the injected defines. The third argument
    // is false here to switch the required include on.
    EXPECT_EQ(run(withMarker, {}, false), "#version 100\n" + marker + "precision_stub\n\nbody\n\n");
    EXPECT_EQ(run("#version 300 es\n" + marker + "body\n", {}, false), "#version 300 es\n" + marker + "body\n\n");
    // The source already names required2.glsl, so required.glsl is not added on top of it.
    EXPECT_EQ(run("#include <required2.glsl>\n" + marker, {}, false), "precision_stub2\n\n" + marker + "\n");
    // Without a marker line the include goes below the #version line.
    EXPECT_EQ(run("#version 120\nbody\n", {}, false), "#version 120\nprecision_stub\n\nbody\n\n");
}

TEST_F(Preprocessor, ErrorsNameTheirCause) {
    write("diorel/else.glsl", "#else\n");
    write("diorel/self.glsl", "#include <self.glsl>\n");
    write("diorel/a.glsl", "#include <b.glsl>\n");
    write("diorel/b.glsl", "#include <a.glsl>\n");
    // For a stray directive the message quotes all text that follows the directive word. The
    // second row shows that an #else in an included file cannot pair with an #if of the file that
    // includes it. For a cycle the file reached twice is named: a includes b, b includes a, so a
    // is reported.
    const std::pair<std::string, std::string> cases[] = {
        {"#endif\nrest", "Preprocessor error: #endif directive found without corresponding #if\n\nrest"},
        {"#if 1\n#include <else.glsl>\n#endif\n",
         "Preprocessor error: #else directive found without corresponding #if\n\n"},
        {"#elif 1\n", "Preprocessor error: #elif directive found without corresponding #if\n 1\n"},
        {"#include \"x.glsl\"\n",
         "Preprocessor error: invalid #include directive. Correct syntax is '#include <file>', but got: "
         "#include \"x.glsl\""},
        {"#if 1\nx\n", "Preprocessor error: end of file reached searching for #endif"},
        {"#include <missing.glsl>\n", "Preprocessor error: Can't find include file: missing.glsl"},
        {"#include <self.glsl>\n", "Preprocessor error: recursive #include of self.glsl"},
        {"#include <a.glsl>\n", "Preprocessor error: recursive #include of a.glsl"},
        {"#if (1\n#endif\n", "Incomplete expression"},
    };
    for (const auto& [source, message] : cases)
        EXPECT_EQ(errorOf(source), message) << source;
}

TEST_F(Preprocessor, IncludesCannotLeaveTheShaderFolders) {
    // Lies beside the diorel folder, so from /diorel/ the name ../secret.txt would lead to it.
    write("secret.txt", "secret\n");
    write("diorel/desktop/inner.glsl", "inner\n");
    // A name that climbs out gives the same message as a file that does not exist, also when the
    // climb is hidden behind a subfolder.
    for (const char* name : {"../secret.txt", "../../secret.txt", "/etc/hostname", "a/../../secret.txt"})
        EXPECT_EQ(errorOf(std::string("#include <") + name + ">\n"),
                  std::string("Preprocessor error: Can't find include file: ") + name);
    EXPECT_EQ(run("#include <desktop/inner.glsl>\n"), "inner\n\n\n");  // subfolders stay reachable
}

TEST_F(Preprocessor, VersionThatIsNoNumberFailsAsConversionError) {
    EXPECT_THROW(run("#version es\n"), std::invalid_argument);
    // The standard number conversions skip leading white space, line feeds included. The text
    // handed to them has to end with the line, or 120 would be accepted here.
    EXPECT_THROW(run("#version\n120\n"), std::invalid_argument);  // the number is not on the line
}
