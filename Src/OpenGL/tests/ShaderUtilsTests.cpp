/*
 * Checks the shader text tools: the macro preprocessor on plain strings, and the expansion of
 * include lines on files. User includes are read from a temporary folder that each test fills,
 * system includes from two shader folders which the fixture registers for the whole process and
 * takes away again. Failures are compared as text, since failureOf turns a thrown exception into
 * its message.
 */
#include <gtest/gtest.h>

#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Utils.h"
#include "Src/OpenGL/ShaderUtils.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

using namespace BV;

namespace {
// Returns a fixed text when nothing was thrown, so a missing exception shows up as a plain
// mismatch of strings.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// One line break is left where the definition stood. At the start of a text the result therefore
// begins with a line break, while after "top\n" no second one is added.
const char* const ADD = "#macro ADD(a, b)\nreturn a + b;\n#endmacro\n";
}  // namespace

TEST(ShaderMacros, ExpandsUsesOfEarlierDefinitions) {
    struct Case {
        std::string text, expanded;
    };
    // Parameters are replaced as whole words: M(1) turns "alpha + a" into "alpha + 1". "##" joins
    // its neighbours, so vec##N with 4 gives vec4. Commas inside nested brackets do not split
    // arguments, so ADD(f(1, 2), 3) has two. TWICE(q) first gives ADD(q, q), which is expanded in
    // turn. A name is left alone before its definition, within a longer name, inside a comment, or
    // without brackets after it.
    const std::vector<Case> cases = {
        {std::string("top\n") + ADD + "ADD(x, y)\n", "top\nreturn x + y;\n"},
        {"#macro V(N)\nvec##N\n#endmacro\nV(4) v;", "\nvec4 v;"},
        {"#macro S(N)\nN##_suffix\n#endmacro\nS(a)", "\na_suffix"},
        {std::string("ADD(1, 2)\n") + ADD + "MYADD(1, 2) ADD_2(1, 2)", "ADD(1, 2)\nMYADD(1, 2) ADD_2(1, 2)"},
        {std::string(ADD) + "#macro TWICE(v)\nADD(v, v)\n#endmacro\nTWICE(q)", "\nreturn q + q;"},
        {"#macro M(a)\nalpha + a\n#endmacro\nM(1)", "\nalpha + 1"},
        {std::string(ADD) + "ADD(f(1, 2), 3)", "\nreturn f(1, 2) + 3;"},
        {std::string(ADD) + "// ADD(1, 2)\n/* ADD(3, 4) */ ADD(5, 6)", "\n// ADD(1, 2)\n/* ADD(3, 4) */ return 5 + 6;"},
        {std::string(ADD) + "int ADD; ADD(a,b)", "\nint ADD; return a + b;"},
        {"#macro  E ( )\n  x\n  #endmacro\nE()", "\n  x\n  "},
        // The empty parameter of "()" stands between the two "#", so neither is joined away.
        {"#macro J()\n##x\n#endmacro\nJ()", "\n##x"},
        // An argument for "()" is spliced nowhere.
        {"#macro P()\n(a, b) + c\n#endmacro\nP(v)", "\n(a, b) + c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShaderUtils::customPreprocessor(c.text), c.expanded) << c.text;
    EXPECT_EQ(ShaderUtils::customPreprocessor("no macros here # at all"), "no macros here # at all");
}

TEST(ShaderMacros, RefusesMalformedDefinitionsAndUses) {
    struct Case {
        std::string text, message;
    };
    // The messages are compared in full, with the offending text they quote. In "ADD(1, (2" the
    // inner bracket opens a second level, so the call is never closed. R uses itself in its own
    // body, and a limit on the nesting ends what would otherwise go on for ever.
    const std::vector<Case> cases = {
        {std::string(ADD) + "ADD(1)",
         "Incorrect number of arguments to macro: ADD(1)! Expected number of arguments: 2"},
        {"#macro ADD a\nbody\n#endmacro", "Invalid #macro declaration syntax! No '(' found:\nADD a\nbody\n#endmacro"},
        {"#macro ADD(a)\nbody\n", "Missing #endmacro!"},
        {std::string(ADD) + "ADD(1, (2", "Missing closing bracket in macro invocation:\nADD(1, (2"},
        {"#macro ADD(a, b", "Invalid #macro declaration syntax! No ')' found:\nADD(a, b"},
        {"#macro R(a)\nR(a)\n#endmacro\nR(1)", "Macro expansion nested too deep: a macro uses itself"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { ShaderUtils::customPreprocessor(c.text); }), c.message) << c.text;
}

class ShaderIncludes : public ::testing::Test {
protected:
    // Test shaders of the core resources stand for a back end's two shader folders.
    void SetUp() override {
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        // One folder is given without a closing slash and one with it, so both spellings have to
        // work.
        ShaderUtils::setShaderFolderSource([] {
            return std::vector<std::string>{"/shaders/tests/includes/first", "/shaders/tests/includes/second/"};
        });
    }
    // The folder source belongs to the process and not to the fixture; left in place it would
    // reach later tests.
    void TearDown() override { ShaderUtils::setShaderFolderSource(nullptr); }
    std::string assemble(const std::string& name) {
        return ShaderUtils::assembleUserIncludes(IO::File::openRead(folder.file(name)));
    }
    QuorTesting::TempFolder folder;
};

TEST_F(ShaderIncludes, UserIncludesExpandRelativeToTheirFileOrTheTopFolder) {
    folder.write("lib/common.glsl", "float common;\n");
    folder.write("lib/sub/deep.glsl", "#include \"../common.glsl\"\n#include \"~lib/tilde.glsl\"\n");
    folder.write("lib/tilde.glsl", "float tilde;\n");
    folder.write("top.glsl",
                 "// #include \"missing.glsl\"\n#include \"lib/sub/deep.glsl\" // the deep one\n"
                 "#include <skipped> \"lib/common.glsl\"\nvoid main() {}");
    // The commented include stays as text. "../common.glsl" is taken from lib/sub, and
    // "~lib/tilde.glsl" from the folder of the top file. The comment behind an include goes with
    // its line, and where a bracketed name stands before a quoted one, the quoted one is used.
    EXPECT_EQ(assemble("top.glsl"),
              "// #include \"missing.glsl\"\nfloat common;\nfloat tilde;\nfloat common;\nvoid main() {}");

    // One file however it is reached: again, spelt another way, or from another folder.
    folder.write("lib/again.glsl", "#include \"common.glsl\"\n");
    folder.write("once.glsl",
                 "// VL_SKIP_DUPLICATE_INCLUDES\n#include \"lib/common.glsl\"\n#include \"lib/common.glsl\"\n"
                 "#include \"lib/sub/../common.glsl\"\n#include \"lib/again.glsl\"\n");
    // The marker in the top file's comment turns the skipping on, and it holds for nested files
    // too: the last skipped line comes from again.glsl. The skipped lines show each name as it was
    // written.
    EXPECT_EQ(assemble("once.glsl"),
              "// VL_SKIP_DUPLICATE_INCLUDES\nfloat common;\n//SKIPPING #include \"lib/common.glsl\"\n"
              "//SKIPPING #include \"lib/sub/../common.glsl\"\n//SKIPPING #include \"common.glsl\"\n");
    folder.write("tildeTop.glsl", "#include \"~lib/tilde.glsl\"\n");
    EXPECT_EQ(assemble("tildeTop.glsl"), "float tilde;\n") << "the top file's own folder";
    folder.write("lib/sub/climb.glsl", "#include \"../back.glsl\"\n");
    folder.write("lib/back.glsl", "#include \"~lib/tilde.glsl\"\n");
    folder.write("climbTop.glsl", "#include \"lib/sub/climb.glsl\"\n");
    // The "~" still means the top file's folder after the path has gone through lib/sub and back
    // up to lib.
    EXPECT_EQ(assemble("climbTop.glsl"), "float tilde;\n") << "a home that climbs with \"..\"";

    // Reported as home, "/" and the name as written: only the home is normalised, and a
    // nested home keeps the separator of the folder it was taken from.
    std::vector<std::string> reported;
    ShaderUtils::parseShaderIncludes(
        IO::File::openRead(folder.file("top.glsl")), [&](const std::string& path) { reported.push_back(path); }, ".");
    // The walk goes depth first and reports a file each time it is reached, so common.glsl appears
    // twice. For it the home "./lib/sub/", a "/" and "../common.glsl" give
    // "./lib/sub//../common.glsl".
    EXPECT_EQ(reported, (std::vector<std::string>{"./lib/sub/deep.glsl", "./lib/sub//../common.glsl",
                                                  "./lib/tilde.glsl", "./lib/common.glsl"}));

    // Every level counts with its own copy: the nested include sees the count its level
    // started from, and the top level's count goes on without it.
    folder.write("outer.glsl", "#include \"lib/nests.glsl\"\n#include \"lib/common.glsl\"\n");
    folder.write("lib/nests.glsl", "#include \"tilde.glsl\"\n");
    std::vector<std::pair<std::string, int>> counted;
    ShaderUtils::parseShaderIncludes(
        IO::File::openRead(folder.file("outer.glsl")),
        [&counted, count = 0](const std::string& path) mutable { counted.emplace_back(path, ++count); }, ".");
    EXPECT_EQ(counted, (std::vector<std::pair<std::string, int>>{
                           {"./lib/nests.glsl", 1}, {"./lib//tilde.glsl", 2}, {"./lib/common.glsl", 2}}));

    folder.write("a.glsl", "#include \"b.glsl\"\n");
    folder.write("b.glsl", "#include \"a.glsl\"\n");
    // Including each other must end in an exception, both when assembling and when only the paths
    // are listed.
    EXPECT_NE(failureOf([&] { assemble("a.glsl"); }).find("Shader include cycle"), std::string::npos);
    EXPECT_NE(failureOf([&] {
                  ShaderUtils::parseShaderIncludes(
                      IO::File::openRead(folder.file("a.glsl")), [](const std::string&) {}, ".");
              }).find("Shader include cycle"),
              std::string::npos);
    folder.write("broken.glsl", "#include \"nowhere.glsl\"\n");
    EXPECT_NE(failureOf([&] { assemble("broken.glsl"); }), "no failure");
}

TEST_F(ShaderIncludes, SystemIncludesComeFromTheShaderFoldersOncePerProcess) {
    const std::string text =
        "#include <metal_stdlib>\n#include <sys_nested.glsl>\n#include <sys_once.glsl>\n"
        "#include \"user.glsl\"\n";
    // Names not expanded here, such as metal_stdlib, and quoted includes stay as they are. Repeats
    // are not dropped: "float fromSecond;" appears twice.
    EXPECT_EQ(ShaderUtils::assembleSystemIncludes(text),
              "#include <metal_stdlib>\nfloat fromSecond;\nfloat nested;\nfloat fromSecond;\n#include \"user.glsl\"\n")
        << "folders in order; a cached text is used again as it is";
    EXPECT_EQ(ShaderUtils::assembleSystemIncludes("#include <sys_self.glsl>\n"),
              "//SKIPPING #include <sys_self.glsl>\nfloat self;\n")
        << "an include of itself is skipped";
    EXPECT_EQ(failureOf([] { ShaderUtils::assembleSystemIncludes("#include <nope_unique.glsl>\n"); }),
              "Can't find include file: nope_unique.glsl");

    folder.write("user.glsl", "#include <std_texture.glsl>\n#include <other.glsl>\n#include <std_texture.glsl>\n");
    // Other system includes stay in the text, to be expanded by assembleSystemIncludes, and the
    // special one is expanded each time it occurs.
    EXPECT_EQ(assemble("user.glsl"), "uniform sampler2D t;\n#include <other.glsl>\nuniform sampler2D t;\n")
        << "only the special system include is expanded in a user assembly";

    EXPECT_EQ(failureOf([] { ShaderUtils::debugLogShaderSource("", "", ""); }),
              "Never enable debugLogShaderSource in production!");
}
