// The attention face mesh runner (four engine networks and the spatial transformer
// between them) against the whole original model run by TensorFlow.js's pure-JavaScript
// CPU back end, on real face crops: every output value within 1e-4, absolute up to 1 and
// relative above (pixel coordinates up to 192), as the conversion's agreement tests
// measure. The model ships half-precision weights, which the engine stores as they are.
// Skipped when the models folder lacks the model, its converted networks or TensorFlow.js.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <stdexcept>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/Common/Utils.h"
#include "src/ZavaVid/ModelConversion/tests/TensorFlowJsRun.h"
#include "testing/base/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace BV::AttentionFaceMeshConstants;

constexpr float TOLERANCE = 1e-4f;
constexpr const char* MODEL = "human-models-3.0.4/models/facemesh-attention-pinto.json";
constexpr const char* CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

struct Crop {
    const char* picture;
    float shiftX, shiftY;  // of the crop's centre from the face's, in face widths
    bool face;             // the model sees a face there
};
const Crop CROPS[] = {
    {"/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", 0, 0, true},
    {"/usr/share/doc/opencv-doc/opencv4/html/example.jpg", 0, 0, true},
    // The cascade's best square there is no face the mesh accepts (it scores it no face).
    {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", 0, 0, false},
    {"/usr/share/doc/opencv-doc/opencv4/html/example.jpg", 0.25f, -0.2f, false},  // the face off centre
};

std::string modelsFolder() { return BV::Utils::getModelsPath(); }

cv::Rect largestFace(const cv::Mat& picture) {
    cv::CascadeClassifier cascade(CASCADE);
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(grey, faces, 1.05, 3, 0, {24, 24});
    cv::Rect best;
    for (const cv::Rect& f : faces)
        if (f.area() > best.area())
            best = f;
    return best;
}

// A square 1.5 face widths a side around the (shifted) face, as the 192x192 RGB input.
std::vector<float> faceCrop(const cv::Mat& picture, const cv::Rect& face, const Crop& crop) {
    const cv::Point2f centre(face.x + face.width * (0.5f + crop.shiftX), face.y + face.height * (0.5f + crop.shiftY));
    cv::Mat square, sized, rgb, values;
    cv::getRectSubPix(picture, {face.width * 3 / 2, face.width * 3 / 2}, centre, square);
    cv::resize(square, sized, {INPUT_SIDE, INPUT_SIDE}, 0, 0, cv::INTER_AREA);
    cv::cvtColor(sized, rgb, cv::COLOR_BGR2RGB);
    rgb.convertTo(values, CV_32FC3, 1.0 / 255.0);
    return std::vector<float>(values.ptr<float>(), values.ptr<float>() + values.total() * 3);
}

float meanX(const std::vector<float>& points) {
    float sum = 0;
    for (std::size_t i = 0; i < points.size(); i += 2)
        sum += points[i];
    return sum / static_cast<float>(points.size() / 2);
}

}  // namespace

TEST(RealModels, AttentionFaceMeshMatchesTensorFlowJsOnRealFaces) {
    const std::string folder = modelsFolder();
    if (!fs::exists(folder + MODEL))
        GTEST_SKIP() << "no " << folder << MODEL << ": tools/fetch-models.sh fetches the models";
    if (!fs::exists(folder + BV::AttentionFaceMeshFiles::CONSTANTS))
        GTEST_SKIP() << "no " << folder << BV::AttentionFaceMeshFiles::CONSTANTS
                     << ": tools/convert-models.sh converts the models";
    if (!fs::exists(folder + "node/node_modules/@tensorflow/tfjs-converter"))
        GTEST_SKIP() << "no TensorFlow.js in " << folder << "node: tools/fetch-models.sh installs it";
    BV::AttentionFaceMesh mesh(folder);
    BV::AttentionFaceMeshResult ours;
    QuorTesting::TempFolder work;
    const std::vector<std::string> names = {"output_mesh_identity", "output_lips",      "output_left_eye",
                                            "output_right_eye",     "output_left_iris", "output_right_iris",
                                            "conv_faceflag"};
    for (const Crop& crop : CROPS) {
        SCOPED_TRACE(std::string(crop.picture) + " shifted " + std::to_string(crop.shiftX));
        const cv::Mat picture = cv::imread(crop.picture, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        const cv::Rect face = largestFace(picture);
        ASSERT_GT(face.area(), 0) << "the cascade finds no face";
        std::vector<float> x = faceCrop(picture, face, crop);
        mesh.run(x.data(), ours);
        const auto theirs = QuorTesting::runTensorFlowJs(
            {QUOR_NODE, QUOR_GRAPH_MODEL_SCRIPT, folder + "node", folder + MODEL, work.path()}, x, INPUT_SIDE,
            INPUT_SIDE, INPUT_CHANNELS, names);
        ASSERT_EQ(theirs.size(), names.size());
        const std::vector<float> score{ours.faceScore};
        std::vector<float> theirScore{theirs[6].empty() ? 0.0f : 1.0f / (1.0f + std::exp(-theirs[6][0]))};
        const std::vector<const std::vector<float>*> mine = {
            &ours.mesh, &ours.lips, &ours.leftEye, &ours.rightEye, &ours.leftIris, &ours.rightIris, &score};
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::vector<float>& a = *mine[k];
            const std::vector<float>& b = k == 6 ? theirScore : theirs[k];
            ASSERT_EQ(a.size(), b.size()) << names[k];
            float worst = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const float error = std::fabs(a[i] - b[i]) / std::max(1.0f, std::fabs(b[i]));
                if (!(error <= worst)) {
                    worst = error;
                    at = i;
                }
            }
            std::cout << crop.picture << " (" << crop.shiftX << ", " << crop.shiftY << ") " << names[k]
                      << ": largest difference " << worst << " at " << at << "\n";
            EXPECT_LE(worst, TOLERANCE) << names[k] << "[" << at << "]: ours " << a[at] << ", TensorFlow.js " << b[at];
        }
        // A face, its eyes named as the picture shows them.
        if (crop.face) {
            EXPECT_GT(ours.faceScore, 0.5f);
            EXPECT_LT(meanX(ours.leftEye), meanX(ours.rightEye));
        } else {
            EXPECT_LT(ours.faceScore, 0.5f);
        }
    }
}

// A folder without the networks names the missing file; a damaged network or constants
// file names that file, and constants naming a point outside the mesh name the region.
TEST(AttentionFaceMesh, MissingOrDamagedFilesAreNamed) {
    QuorTesting::TempFolder empty;
    try {
        BV::AttentionFaceMesh mesh(empty.path());
        ADD_FAILURE() << "loaded from an empty folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(BV::AttentionFaceMeshFiles::CONSTANTS), std::string::npos) << e.what();
    }
    const std::string folder = modelsFolder();
    if (!fs::exists(folder + BV::AttentionFaceMeshFiles::CONSTANTS))
        GTEST_SKIP() << "no converted attention face mesh in " << folder << ": tools/convert-models.sh makes it";
    const auto& files = BV::AttentionFaceMeshFiles::ALL;
    for (const char* damaged : files) {
        SCOPED_TRACE(damaged);
        QuorTesting::TempFolder copy;
        fs::create_directories(copy.path() + "/engine");
        for (const char* file : files)
            fs::copy_file(folder + file, copy.path() + "/" + file);
        {
            std::ifstream in(folder + damaged, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            bytes.resize(bytes.size() / 2);  // cut short
            std::ofstream(copy.path() + "/" + damaged, std::ios::binary | std::ios::trunc) << bytes;
        }
        try {
            BV::AttentionFaceMesh mesh(copy.path());
            ADD_FAILURE() << "loaded a damaged " << damaged;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(damaged), std::string::npos) << e.what();
        }
    }
    // Well-formed constants whose region names a point the mesh does not have.
    QuorTesting::TempFolder copy;
    fs::create_directories(copy.path() + "/engine");
    for (const char* file : files)
        fs::copy_file(folder + file, copy.path() + "/" + file);
    std::ifstream in(folder + BV::AttentionFaceMeshFiles::CONSTANTS, std::ios::binary);
    std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t values = json.find("\"values\":[", json.find("\"leftEye.indices\""));
    ASSERT_NE(values, std::string::npos);
    const std::size_t first = values + std::string("\"values\":[").size();
    json.replace(first, json.find(',', first) - first, std::to_string(MESH_POINTS));
    std::ofstream(copy.path() + "/" + BV::AttentionFaceMeshFiles::CONSTANTS, std::ios::binary | std::ios::trunc)
        << json;
    try {
        BV::AttentionFaceMesh mesh(copy.path());
        ADD_FAILURE() << "loaded a region naming mesh point " << MESH_POINTS;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("leftEye.indices holds 468"), std::string::npos) << e.what();
    }
}
