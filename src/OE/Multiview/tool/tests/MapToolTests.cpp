#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "src/OE/Multiview/tool/MapTool.h"
#include "testing/base/TempFolder.h"

namespace {

const std::string GRAF = "/usr/share/doc/opencv-doc/examples/data/graf1.png";

TEST(VisionMapTool, RendersImportsExportsAndTracks) {
    QuorTesting::TempFolder folder;
    std::ostringstream out, err;
    ASSERT_EQ(OE::MapTool::Run({"--render", folder.path(), GRAF, "6"}, out, err), 0) << err.str();

    std::ostringstream tracked, trackErr;
    const std::string exported = folder.file("exported");
    ASSERT_EQ(OE::MapTool::Run({folder.file("map"), "--export", exported, "--frames", folder.file("frames"),
                                "--trajectory", folder.file("trajectory.txt")},
                               tracked, trackErr),
              0)
        << trackErr.str();
    const std::string text = tracked.str();
    EXPECT_NE(text.find("keyframes 1\nlandmarks "), std::string::npos) << text;
    const std::regex line("frame ([0-9]+) (\\w+) rotation ([0-9.e-]+) deg translation ([0-9.e-]+)");
    int frames = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        ++frames;
        EXPECT_EQ((*it)[2], "Tracking") << (*it)[0];
        EXPECT_LT(std::stod((*it)[3]), 0.5) << (*it)[0];
        EXPECT_LT(std::stod((*it)[4]), 0.01) << (*it)[0];
    }
    EXPECT_EQ(frames, 6) << text;

    // The exported copy imports again with the same counts.
    std::ostringstream again, againErr;
    ASSERT_EQ(OE::MapTool::Run({exported}, again, againErr), 0) << againErr.str();
    EXPECT_EQ(again.str().substr(0, again.str().find("exported")), text.substr(0, text.find("exported")));
}

TEST(VisionMapTool, RefusesBadArgumentsAndFolders) {
    QuorTesting::TempFolder folder;
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--frames"},
                                                       {folder.path(), "--export"},
                                                       {folder.path(), "--frames", folder.path()},
                                                       {"--render", folder.path(), GRAF, "0"}};
    for (const auto& args : bad) {
        std::ostringstream out, err;
        EXPECT_EQ(OE::MapTool::Run(args, out, err), 2);
        EXPECT_NE(err.str().find("usage"), std::string::npos);
    }
    std::ostringstream out, err;
    EXPECT_EQ(OE::MapTool::Run({folder.path()}, out, err), 1);  // no intrinsics: no map
    folder.write("map.bin", "not a map");
    EXPECT_EQ(OE::MapTool::Run({folder.path()}, out, err), 1);
}

}  // namespace
