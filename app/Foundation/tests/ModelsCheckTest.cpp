// The start-up check of the models folder: which networks are missing, one warning for each
// however often the check runs, and one line for the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Foundation/ModelsCheck.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

// One state of the models folder and the answer expected for it. Both lists hold paths relative to
// that folder.
struct FolderCase {
    std::vector<const char*> present;
    // The order counts, since the whole list is compared: face mesh, then segmentation, then hand
    // detection.
    std::vector<std::string> missingFiles;
};

// A network made of several files is reported by the first one absent. With nothing there,
// segmentation is reported by its description; once selfie-segmentation.json exists, the report
// moves on to engine/selfie.dnn.
TEST(ModelsCheck, NamesTheFirstMissingFileOfEachNetwork) {
    const std::vector<FolderCase> cases = {
        {{}, {"engine/facemesh.dnn", "engine/selfie-segmentation.json", "engine/handdetect.dnn"}},
        // Either face mesh serves; the segmentation needs its network beside its description.
        {{"engine/facemesh-attention-backbone.dnn", "engine/selfie-segmentation.json"},
         {"engine/selfie.dnn", "engine/handdetect.dnn"}},
        {{"engine/facemesh.dnn", "engine/selfie-segmentation.json", "engine/selfie.dnn", "engine/handdetect.dnn"}, {}},
    };
    for (const FolderCase& folderCase : cases) {
        // A new folder for each case, so files of one case can't satisfy the next. In the first
        // case even the engine folder is absent.
        QuorTesting::TempFolder folder;
        for (const char* file : folderCase.present) {
            std::filesystem::create_directories(std::filesystem::path(folder.path()) / "engine");
            // A single letter is enough content: the check accepts these files without their being
            // real networks.
            std::ofstream(std::filesystem::path(folder.path()) / file) << "x";
        }
        std::vector<std::string> files;
        for (const VCam::MissingNetwork& network : VCam::findMissingNetworks(folder.path()))
            files.push_back(network.file);
        EXPECT_EQ(files, folderCase.missingFiles) << folderCase.present.size() << " files present";
    }
}

// Uses an empty folder, so all three networks are missing, and looks first at the log and then at
// the line for the window.
TEST(ModelsCheck, LogsEachMissingNetworkOnceAndSaysItInOneLine) {
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    const std::vector<VCam::MissingNetwork> missing = VCam::findMissingNetworks(folder.path());
    ASSERT_EQ(missing.size(), 3u);
    QuorTesting::QtLogCapture log;
    VCam::logMissingNetworks(folder.path(), missing);
    // The second call repeats the first exactly and must add nothing to the log.
    VCam::logMissingNetworks(folder.path(), missing);
    const std::string segmentation =
        (std::filesystem::path(folder.path()) / "engine/selfie-segmentation.json").string();
    // The log gives the full path, with the folder in front, so the user can see where the file
    // was looked for.
    EXPECT_EQ(log.count(QString::fromStdString(segmentation)), 1u) << log.joined().toStdString();
    // A lens that carries its own network (the demonstration green screen) keeps working.
    EXPECT_EQ(log.count(QStringLiteral("lenses that cut out the person without a network of their own show the "
                                       "camera unchanged")),
              1u);
    EXPECT_EQ(log.count(QStringLiteral("engine/facemesh.dnn")), 1u);
    // Two calls with three networks each would make six messages; one for each network leaves
    // three.
    EXPECT_EQ(log.messages().size(), 3);

    const QString line = VCam::missingNetworksMessage(folder.path(), missing);
    // The window shows a single line, so the three networks have to be joined without a line
    // break.
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_TRUE(line.contains(QStringLiteral("person segmentation network"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromStdString(folder.path())));
    EXPECT_TRUE(
        line.contains(QStringLiteral("person segmentation network: lenses that cut out the person without a "
                                     "network of their own")))
        << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("green screen lenses show the camera unchanged")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("The hand detection network: hand lenses find no hands.")))
        << line.toStdString();
    // Nothing missing gives an empty text, which a caller can take as nothing to show.
    EXPECT_TRUE(VCam::missingNetworksMessage(folder.path(), {}).isEmpty());
}

}  // namespace
