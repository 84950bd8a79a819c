/*
 * Checks the source name by itself, then as it reaches the log callback through the macro.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/OE/ObjectTracker2D/Core/SourceLog.h"

namespace OE::ObjectTracker2D {
namespace {

TEST(SourceLog, NamesStartAtTheSourceRootAndLoseTheExtension) {
    struct Case {
        const char* file;
        const char* name;
    };
    // The plain "src" folder in the second path must not pass for the root, and the dot in
    // "build.d" is no extension.
    for (const Case& c :
         {Case{"../../src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d.cpp",
               "src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d"},
          Case{"/work/src/x/src/OE/ObjectTracker2D/Core/NeuralNetwork.h", "src/OE/ObjectTracker2D/Core/NeuralNetwork"},
          Case{"build.d/Single", "build.d/Single"}, Case{"Plain.cpp", "Plain"}})
        EXPECT_EQ(SourceName(c.file), c.name) << c.file;
}

TEST(SourceLog, LinesCarryTheSourceName) {
    std::string source, function, text;
    Logger::setLogCallback([&](std::uint32_t, const char* file, const char* fn, std::uint32_t, const std::string& t) {
        source = file;
        function = fn;
        text = t;
    });
    OT2D_LOG(LogLevel::ERROR, "value %d", 7);
    // The callback refers to this test's locals, so it must be removed before they go; a later log
    // line would write into dead strings.
    Logger::setLogCallback({});
    EXPECT_EQ(source, "src/OE/ObjectTracker2D/Core/tests/SourceLogTests");
    EXPECT_EQ(function, "TestBody");
    EXPECT_NE(text.find("value 7"), std::string::npos);
}

}  // namespace
}  // namespace OE::ObjectTracker2D
