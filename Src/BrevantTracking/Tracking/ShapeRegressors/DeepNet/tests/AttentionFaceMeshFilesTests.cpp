// What the attention face mesh accepts from the models folder: its constants file's keys,
// shapes and values, and the kind and size of every file it reads. Each hostile file is
// refused before anything is allocated for it, with a message naming the file and why;
// the regressor then falls back to the mesh network and says so once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/CoordinateLandmarks.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshRegressor.h"
#include "src/ZavaVid/ModelFile.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/tests/DeepNetFixtures.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "src/ZavaVid/Logger.h"
#include "testing/base/TempFolder.h"

namespace BV {
namespace {

using namespace AttentionFaceMeshConstants;
using nlohmann::json;

json constant(std::vector<int> shape, json values) { return {{"shape", shape}, {"values", std::move(values)}}; }

json goodConstants() { return Testing::attentionConstants(); }

// The message AttentionFaceMesh gives for a models folder holding `constants` (and no
// networks): a good file is read through and the first network is found missing.
std::string refusal(QuorTesting::TempFolder const& models, std::string const& constants) {
    models.write(AttentionFaceMeshFiles::CONSTANTS, constants);
    try {
        AttentionFaceMesh mesh(models.path());
        ADD_FAILURE() << "loaded without its networks";
    } catch (std::runtime_error const& e) {
        return e.what();
    }
    return {};
}

TEST(AttentionFaceMeshFiles, AGoodConstantsFileIsReadThroughToTheNetworks) {
    QuorTesting::TempFolder models;
    const std::string why = refusal(models, goodConstants().dump());
    EXPECT_NE(why.find(std::string(AttentionFaceMeshFiles::BACKBONE) + " cannot be read (No such file or directory)"),
              std::string::npos)
        << why;
}

// Each hostile constants file is refused with the key and the reason.
TEST(AttentionFaceMeshFiles, HostileConstantsAreRefusedNamingTheKeyAndWhy) {
    struct Case {
        const char* what;
        std::function<std::string()> text;
        const char* expected;
    };
    auto changed = [](std::function<void(json&)> change) {
        return [change] {
            json file = goodConstants();
            change(file);
            return file.dump();
        };
    };
    const std::vector<Case> cases{
        {"a key twice (the library keeps the last)",
         [] {
             std::string text = goodConstants().dump();
             return "{\"lips.centre\":{\"shape\":[],\"values\":[9]}," + text.substr(1);
         },
         "the key lips.centre appears twice"},
        {"an index of 2^32, which an int cut would make point 0",
         changed([](json& f) { f["lips.indices"]["values"][3] = 4294967296ull; }), "lips.indices holds 4294967296"},
        {"a negative mesh index", changed([](json& f) { f["leftEye.indices"]["values"][5] = -1; }),
         "leftEye.indices holds -1, not a mesh point"},
        {"an eye slice starting at the point count",
         changed([](json& f) { f["leftEye.from"]["values"][1] = MESH_POINTS; }), "leftEye.from starts at 468"},
        {"a slice starting before the first point", changed([](json& f) { f["rightEye.to"]["values"][1] = -1; }),
         "rightEye.to starts at -1"},
        {"a window without a direction", changed([](json& f) { f["lips.to"] = f["lips.from"]; }),
         "lips.from and lips.to are the same mesh point"},
        {"a 1024 x 1024 grid", changed([](json& f) {
             f["lips.grid"] = constant({1, 1024, 1024, 2}, json::array());
         }),
         "lips.grid is 1024 x 1024"},
        {"a step that overflows the clamp's sum", changed([](json& f) { f["leftEye.step"]["values"][0] = 2147483647; }),
         "leftEye.step holds 2147483647"},
        {"an upper clamp past the feature map", changed([](json& f) { f["lips.upperNext"]["values"][1] = 100000; }),
         "lips.upperNext holds 100000"},
        {"clamps the wrong way round", changed([](json& f) { f["rightEye.lower"]["values"][0] = 48; }),
         "rightEye.lower is above rightEye.upper"},
        {"clamps the wrong way round in y", changed([](json& f) { f["lips.lower"]["values"][1] = 48; }),
         "lips.lower is above lips.upper"},
        {"a float past float's range", changed([](json& f) { f["leftEye.centre"]["values"][0] = 1e300; }),
         "leftEye.centre holds 1e+300, not a finite 32-bit float"},
        {"a shape dimension of 2^32", changed([](json& f) { f["lips.size"]["shape"][0] = 4294967296ull; }),
         "lips.size has a shape that is not a few integers"},
        {"a missing key", changed([](json& f) { f.erase("rightEye.back"); }), "no constant rightEye.back"},
        {"not JSON", [] { return std::string("{\"lips.meshScale\": "); }, "the file is not a JSON object"},
    };
    QuorTesting::TempFolder models;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = refusal(models, c.text());
        EXPECT_NE(why.find(AttentionFaceMeshFiles::CONSTANTS), std::string::npos) << why;
        EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    }
}

// Only regular files of a plausible size are read: a FIFO would block the reader, a link
// to /dev/zero would never end, and a huge file would be read whole.
TEST(AttentionFaceMeshFiles, OnlyRegularFilesOfAPlausibleSizeAreRead) {
    QuorTesting::TempFolder models;
    const std::string fifo = models.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = models.file("zero");
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string big =
        models.write("big", std::string(ZavaVid::ModelFile::ModelFileLimits::MAX_CONFIGURATION_BYTES + 1, ' '));
    const std::string empty = models.write("empty", "");
    struct Case {
        std::string path;
        const char* expected;
    };
    for (Case const& c :
         {Case{fifo, "is a FIFO, not a regular file"}, Case{zero, "is a character device, not a regular file"},
          Case{big, "holds 16777217 bytes, more than 16777216"}, Case{empty, "is empty"},
          Case{models.file("absent"), "cannot be read (No such file or directory)"},
          Case{models.path(), "is a folder, not a regular file"}}) {
        SCOPED_TRACE(c.path);
        try {
            ZavaVid::ModelFile::read(c.path, ZavaVid::ModelFile::ModelFileLimits::MAX_CONFIGURATION_BYTES);
            ADD_FAILURE() << "read";
        } catch (std::runtime_error const& e) {
            EXPECT_NE(std::string(e.what()).find(c.path + " " + c.expected), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ZavaVid::ModelFile::read(models.write("small", "{}"), 2), "{}");
    // Through the mesh: a constants file that is a FIFO, and a backbone linked to /dev/zero.
    std::filesystem::create_directories(models.file("engine"));
    ASSERT_EQ(::mkfifo(models.file(AttentionFaceMeshFiles::CONSTANTS).c_str(), 0600), 0);
    EXPECT_THROW(AttentionFaceMesh{models.path()}, std::runtime_error);
    std::filesystem::remove(models.file(AttentionFaceMeshFiles::CONSTANTS));
    std::filesystem::create_symlink("/dev/zero", models.file(AttentionFaceMeshFiles::BACKBONE));
    const std::string why = refusal(models, goodConstants().dump());
    EXPECT_NE(why.find(std::string(AttentionFaceMeshFiles::BACKBONE) + " is a character device, not a regular file"),
              std::string::npos)
        << why;
}

// A refused attention mesh is logged with its reason, once however many regressors meet it.
TEST(AttentionFaceMeshFiles, ARefusedAttentionMeshIsLoggedOnceWithItsReason) {
    QuorTesting::TempFolder models;
    models.write("mesh.dnn", Testing::heatNetwork());
    json file = goodConstants();
    file["leftEye.from"]["values"][1] = MESH_POINTS;
    // The networks are files of the right kind, so the constants are what the mesh refuses.
    for (const char* name : AttentionFaceMeshFiles::ALL)
        models.write(name, "network");
    models.write(AttentionFaceMeshFiles::CONSTANTS, file.dump());
    Object context = Testing::contextWith();
    FaceMeshRegressor::setModelsFolder(context, String(models.path() + "/"));
    std::vector<std::string> lines;
    ZavaVid::Logger::setLogCallback(
        [&](unsigned, const char*, const char*, unsigned, const std::string& text) { lines.push_back(text); });
    const int level = ZavaVid::Logger::logLevel();
    ZavaVid::Logger::setLogLevel(level | static_cast<int>(ZavaVid::LogLevel::WARNING));
    for (int k = 0; k < 2; ++k) {
        FaceMeshRegressor r;
        r.setMeshNetwork({"mesh.dnn", INPUT_SIDE, "data", "heat", "", 2});
        r.setLandmarkMap({1, 0});
        r.setMeanShape(Testing::shapeOf({{0, 0}, {1, 0}}));
        r.setAttentionMeshPreferred(true);
        EXPECT_NO_THROW(r.initialize(context));
        EXPECT_FALSE(r.usesAttentionMesh());
    }
    ZavaVid::Logger::setLogCallback({});
    ZavaVid::Logger::setLogLevel(level);
    std::vector<std::string> said;
    for (std::string const& line : lines)
        if (line.find("attention face mesh") != std::string::npos)
            said.push_back(line);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("leftEye.from starts at 468"), std::string::npos) << said[0];
}

// The iris circle of the attention mesh's five points: the radius is the mean distance of
// the four ring points from the centre (not of all five, the centre's own 0 included).
TEST(AttentionFaceMeshFiles, TheIrisRadiusIsTheRingPointsMeanDistance) {
    // Centre (10, 10) and four points 2 away, in input pixels (centres at + 0.5).
    const std::vector<float> xy{10.5f, 10.5f, 12.5f, 10.5f, 10.5f, 8.5f, 8.5f, 10.5f, 10.5f, 12.5f};
    const Detail::IrisCircle iris = Detail::irisFromPointPairs(xy, {100, 50, 1, 0, 0, 1});
    EXPECT_FLOAT_EQ(iris.centre.x, 110);
    EXPECT_FLOAT_EQ(iris.centre.y, 60);
    EXPECT_FLOAT_EQ(iris.radius, 2);
    const Detail::IrisCircle scaled = Detail::irisFromPointPairs(xy, {0, 0, 3, 0, 0, 3});
    EXPECT_FLOAT_EQ(scaled.radius, 6);
    EXPECT_THROW(Detail::irisFromPointPairs(std::vector<float>(9, 0), {}), std::invalid_argument);
}

}  // namespace
}  // namespace BV
