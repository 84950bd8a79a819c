/*
 * The path from a picture to an image model is tested in two layers. The first tests call the
 * resizing functions directly on small or computed images whose results can be worked out by hand.
 * The fixture tests then load whole models from an in-memory folder holding graf1.png, and compare
 * kinds, optional fields, rendering and error texts with the description given. The final test
 * checks the link between landmarks, measurements and surface.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Localizer/Geometry.h"
#include "src/OE/NFT/Loader/ModelLoader.h"
#include "src/OE/NFT/Loader/TargetImage.h"
#include "src/OE/NFT/Trackers.h"

namespace {

using OE::Image;
using OE::Testing::MemoryFileFactory;
namespace NFT = OE::NFT;

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

// PNG is lossless, so the loader decodes exactly the pixels passed in here.
std::string pngOf(const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    cv::imencode(".png", image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// An empty string reports a missing sample file; the existence test comes first so that imread is
// not called on a path with nothing to read.
std::string graf1() {
    return OE::readFileBytes(DATA + "graf1.png").empty() ? "" : pngOf(cv::imread(DATA + "graf1.png"));
}

// A fixed pattern with values from 0 to 250, which fit a byte. Neighbouring pixels differ, so a
// wrong row or column shows in a comparison.
Image<unsigned char, 1> greyImage(int width, int height) {
    Image<unsigned char, 1> image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Row(y)[x] = static_cast<unsigned char>((x * 7 + y * 3) % 251);
    return image;
}

// The cases cover each route: halved and resampled, only halved, only resampled, and only
// smoothed. For 601 x 900 the factor 600 / 601 gives a height of 898.5, just above the half, hence
// 899.
TEST(VisionModelLoader, TargetImageSizeChain) {
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    // 4000 x 3000 halves to 2000 x 1500 and 1000 x 750, then resamples to 800 x 600.
    const std::vector<Case> cases{
        {4000, 3000, 800, 600}, {1200, 1200, 600, 600},
        {640, 480, 640, 480},   {1201, 1300, 600, 649},  // halved to 601 x 650, then resampled
        {601, 900, 600, 899},   {300, 200, 300, 200},
    };
    for (const Case& c : cases) {
        const Image<unsigned char, 1> out = NFT::PrepareTargetImage(greyImage(c.width, c.height));
        EXPECT_EQ(out.width, c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(out.height, c.expectedHeight) << c.width << " x " << c.height;
    }
    // A 1200-pixel side is halved, not resampled (which gives the same size): the result is
    // that of the halved picture, which is only smoothed.
    const Image<unsigned char, 1> square = greyImage(1200, 1200);
    const Image<unsigned char, 1> prepared = NFT::PrepareTargetImage(square);
    // The halved picture is 600 x 600, which is neither halved nor resampled again. The two
    // results can therefore be equal only if the first call also took the halving route.
    const Image<unsigned char, 1> halvedFirst = NFT::PrepareTargetImage(NFT::HalveImage(square));
    ASSERT_EQ(prepared.width, halvedFirst.width);
    ASSERT_EQ(prepared.height, halvedFirst.height);
    // Counting the differences gives one failure with a total instead of one for each pixel.
    int differing = 0;
    for (int y = 0; y < prepared.height; ++y)
        for (int x = 0; x < prepared.width; ++x)
            differing += prepared.Row(y)[x] != halvedFirst.Row(y)[x] ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

// The first block sums to 101, and 101 / 4 = 25.25 must come out as 25, so truncation is tested
// along with the averaging.
TEST(VisionModelLoader, HalvingAveragesBlocksAndRepeatsTheLastOddColumn) {
    Image<unsigned char, 1> image(3, 3);
    const unsigned char values[3][3] = {{10, 20, 200}, {30, 41, 100}, {7, 9, 255}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            image.Row(y)[x] = values[y][x];
    const Image<unsigned char, 1> half = NFT::HalveImage(image);
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 2);
    EXPECT_EQ(half.Row(0)[0], (10 + 20 + 30 + 41) / 4);
    // The third column stands in for the missing fourth: 600 / 4 = 150.
    EXPECT_EQ(half.Row(0)[1], (200 + 200 + 100 + 100) / 4);
    EXPECT_EQ(half.Row(1)[0], (7 + 9 + 7 + 9) / 4);
    // In the corner both the row and the column repeat, so one pixel is averaged with itself four
    // times.
    EXPECT_EQ(half.Row(1)[1], 255);
}

TEST(VisionModelLoader, ResamplingIsBilinearOnPixelCentres) {
    // A horizontal ramp 0, 2, 4, ... halves to the means of pairs.
    Image<unsigned char, 1> ramp(8, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            ramp.Row(y)[x] = static_cast<unsigned char>(2 * x * 10);
    // Output pixel 0 lies at source x = 0.5, between the values 0 and 20, and gives 10; pixel 1
    // lies at 2.5, between 40 and 60, and gives 50. Both rows are equal, so the vertical step
    // changes nothing.
    const Image<unsigned char, 1> out = NFT::ResampleImage(ramp, 4, 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(out.Row(0)[x], (4 * x + 1) * 10) << x;
}

// Holds the sample picture as PNG bytes and puts it into a fresh in-memory folder for each load.
class VisionModelDescription : public ::testing::Test {
protected:
    void SetUp() override {
        image = graf1();
        // A fatal failure in SetUp keeps the test body from running, so a missing sample gives
        // this message and not a chain of load errors.
        if (image.empty())
            GTEST_FAIL() << "opencv-doc's graf1.png is missing";
    }

    // An empty info string leaves info.json out altogether, which is how the missing description
    // is tested.
    std::shared_ptr<MemoryFileFactory> folder(const std::string& info, const std::string& imageName = "image.png") {
        auto files = std::make_shared<MemoryFileFactory>("model");
        if (!info.empty())
            files->Add("info.json", info);
        files->Add(imageName, image);
        return files;
    }

    std::string image;
};

// Each case has either an expected error text or a check. An empty error means that the folder
// must load and the check runs on the result; cases that must fail carry no check.
TEST_F(VisionModelDescription, ImageKindsFromTheirDescription) {
    using Check = std::function<void(const NFT::ImageModel&)>;
    struct Case {
        std::string name;
        std::string info;
        std::string error;
        Check check;
    };
    const Eigen::Matrix4d identity = Eigen::Matrix4d::Identity();
    const std::vector<Case> cases{
        {"empty object: planar from image.png", "{}", "",
         [&](const NFT::ImageModel& m) {
             EXPECT_TRUE(std::dynamic_pointer_cast<NFT::PlanarModel>(m.parametricModel));
             // The optional must be empty, not zero, when the key is absent; a later case states 0
             // and expects it to be engaged.
             EXPECT_FALSE(m.gravityTheta);
             EXPECT_EQ(m.featureType, OE::FeatureDescriptorType::ORB_BLURRY);
             EXPECT_TRUE(m.renderingTransform.GetMatrix4().isApprox(identity));
             EXPECT_EQ(m.renderingScale, 1.0);
             EXPECT_FALSE(m.gpsOrigin);
         }},
        {"capitalised type", R"({"type": "Planar"})", "Unknown model type Planar", nullptr},
        {"gravityTheta 0 is engaged", R"({"gravityTheta": 0})", "",
         [](const NFT::ImageModel& m) {
             ASSERT_TRUE(m.gravityTheta);
             EXPECT_EQ(*m.gravityTheta, 0.0f);
         }},
        {"the largest float counts as absent", R"({"gravityTheta": 3.4028234663852886e38})", "",
         [](const NFT::ImageModel& m) { EXPECT_FALSE(m.gravityTheta); }},
        {"identity rendering with scale 2",
         R"({"rendering": {"renderingToNFTWorldTransform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1],
                           "scaleRenderObjectToNFT": 2}})",
         "",
         [&](const NFT::ImageModel& m) {
             EXPECT_TRUE(m.renderingTransform.GetMatrix4().isApprox(identity));
             EXPECT_EQ(m.renderingScale, 2.0);
         }},
        {"rendering translation, row by row",
         R"({"rendering": {"renderingToNFTWorldTransform": [1,0,0,5, 0,1,0,-2, 0,0,1,0.5, 0,0,0,1],
                           "scaleRenderObjectToNFT": 0.5}})",
         "",
         [](const NFT::ImageModel& m) {
             // The values 5, -2 and 0.5 stand at indices 3, 7 and 11. Reading the list column by
             // column would put them in the bottom row and leave the translation zero.
             EXPECT_TRUE(m.renderingTransform.Translation().isApprox(Eigen::Vector3d(5, -2, 0.5)));
             EXPECT_EQ(m.renderingScale, 0.5);
         }},
        {"rendering without its scale changes nothing",
         R"({"rendering": {"renderingToNFTWorldTransform": [1,0,0,5, 0,1,0,0, 0,0,1,0, 0,0,0,1]}})", "",
         [&](const NFT::ImageModel& m) {
             // The transform alone would move the model by 5, so an identity shows that it was not
             // applied without its scale.
             EXPECT_TRUE(m.renderingTransform.GetMatrix4().isApprox(identity));
             EXPECT_EQ(m.renderingScale, 1.0);
         }},
        {"a transform of 15 numbers is ignored",
         R"({"rendering": {"renderingToNFTWorldTransform": [1,0,0,5, 0,1,0,0, 0,0,1,0, 0,0,0],
                           "scaleRenderObjectToNFT": 3}})",
         "",
         [&](const NFT::ImageModel& m) {
             EXPECT_TRUE(m.renderingTransform.GetMatrix4().isApprox(identity));
             // The scale of 3 is valid by itself but is dropped along with the short transform.
             EXPECT_EQ(m.renderingScale, 1.0);
         }},
        {"cylinder turned -90 degrees about x", R"({"type": "cylindrical"})", "",
         [](const NFT::ImageModel& m) {
             EXPECT_TRUE(std::dynamic_pointer_cast<NFT::CylindricalModel>(m.parametricModel));
             // Landmarks lie on the cylinder: normals across its axis, not all facing the camera.
             ASSERT_FALSE(m.landmarks.empty());
             bool turned = false;
             for (const auto& l : m.landmarks) {
                 // The cylinder's axis runs along y in the surface's own frame, so a normal has no
                 // y part.
                 EXPECT_EQ(l->normal.y(), 0.0);
                 EXPECT_NEAR(l->normal.norm(), 1.0, 1e-6);
                 turned = turned || l->normal.x() != 0.0;
             }
             // One normal with an x part is enough to rule out a flat plane, whose normals all
             // point along z.
             EXPECT_TRUE(turned);
             // No "rendering" block is given, so this turn comes from the parametric model's own
             // adjustment.
             const Eigen::Matrix3d expected = Eigen::AngleAxisd(-M_PI / 2, Eigen::Vector3d::UnitX()).matrix();
             EXPECT_TRUE(m.renderingTransform.rotationMatrix.isApprox(expected, 1e-9));
         }},
        {"named image missing", R"({"image": "target.jpg"})", "Unable to open model image target.jpg", nullptr},
        {"unknown kind", R"({"type": "hologram"})", "Unknown model type hologram", nullptr},
    };
    for (const Case& c : cases) {
        try {
            const auto model = NFT::LoadModel(folder(c.info));
            // Reached only when loading succeeded, so a case that should have failed stops here
            // with its name.
            ASSERT_TRUE(c.error.empty()) << c.name << ": loaded";
            const auto* image = dynamic_cast<const NFT::ImageModel*>(model.get());
            ASSERT_NE(image, nullptr) << c.name;
            c.check(*image);
        } catch (const std::runtime_error& e) {
            // Also catches the opposite mistake: a case that should load has an empty error text,
            // which no loader message matches.
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
    }
}

// Separates the loader's own errors from those the JSON library raises, and checks the precise
// type where callers could tell them apart.
TEST_F(VisionModelDescription, BadDescriptionsFailWithTheirErrors) {
    EXPECT_THROW(
        {
            try {
                NFT::LoadModel(folder(""));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Could not load model info file");
                // Thrown again so that the surrounding EXPECT_THROW sees the exception after its
                // text has been compared.
                throw;
            }
        },
        std::runtime_error);
    // The JSON library's own errors: syntax, and a listed key of the wrong type.
    for (const std::string info : {"{\"type\": ", "[1, 2", R"({"gravityTheta": "up"})", R"({"type": 3})"})
        EXPECT_THROW(NFT::LoadModel(folder(info)), std::exception) << info;
    // A "rendering" that is no object: the library's type error too.
    for (const std::string info : {R"({"rendering": "x"})", R"({"rendering": 5})", R"({"rendering": [1, 2]})"})
        EXPECT_THROW(NFT::LoadModel(folder(info)), nlohmann::json::type_error) << info;
    // A document that is no object: the library's type error 306 from its lookup.
    for (const std::string info : {"[1, 2]", "null", "7"}) {
        // A plain try block is used because EXPECT_THROW checks only the type and gives no access
        // to the error's id.
        try {
            NFT::LoadModel(folder(info));
            // Runs only if nothing was thrown; without it a successful load would pass unnoticed.
            ADD_FAILURE() << info;
        } catch (const nlohmann::json::type_error& e) {
            EXPECT_EQ(e.id, 306) << info;
        }
    }
    // A file that is no image.
    auto broken = std::make_shared<MemoryFileFactory>("model");
    // The description is valid here, so the failure has to come from decoding the picture.
    broken->Add("info.json", "{}");
    broken->Add("image.png", "not a picture");
    OE::Testing::VisionLogCapture log;
    EXPECT_THROW(NFT::LoadModel(broken), std::runtime_error);
    // The pointer type is spelled out because LoadModel has two overloads taking a shared_ptr, and
    // a bare nullptr would be ambiguous.
    EXPECT_THROW(NFT::LoadModel(std::shared_ptr<OE::FileFactory>()), std::invalid_argument);
}

// Rebuilds each landmark from its measurement's stored position and compares the two, which tests
// the rounding, the division by the image size and the pairing of the lists together.
TEST_F(VisionModelDescription, PlanarFeaturesLieOnTheTarget) {
    const auto loaded = NFT::LoadModel(folder("{}"));
    const auto& model = dynamic_cast<const NFT::ImageModel&>(*loaded);
    // graf1.png (800 x 640) is resampled to 750 x 600.
    const auto& level0 = model.parametricModel->pyramid->GetLevelImage(0);
    // The factor is 600 / 640 = 0.9375, and 800 * 0.9375 = 750.
    EXPECT_EQ(level0.width, 750);
    EXPECT_EQ(level0.height, 600);
    ASSERT_GT(model.landmarks.size(), 200u);
    // Asserted before the loop, which uses one index for both lists.
    ASSERT_EQ(model.measurements.size(), model.landmarks.size());
    // Landmarks lie on a default plane of the resampled image's size.
    OE::Localizer::Plane plane;
    // Must match the size the loader gave its own surface, or the positions below would not agree.
    plane.setImageWidth(750.0f);
    plane.setImageHeight(600.0f);
    for (std::size_t i = 0; i < model.landmarks.size(); ++i) {
        const OE::Landmark& landmark = *model.landmarks[i];
        const OE::Measurement& m = model.measurements[i];
        // Compares addresses: the measurement must point at the very landmark the model owns, also
        // after that landmark was moved into the list.
        ASSERT_EQ(m.landmark, &landmark);
        EXPECT_EQ(landmark.index, static_cast<int>(i));
        EXPECT_EQ(landmark.status, 1);
        const Eigen::Vector2d uv = m.keypoint.position;
        // Measurement positions are fractions of the image's width and height, not pixels.
        ASSERT_TRUE(uv.x() >= 0 && uv.x() <= 1 && uv.y() >= 0 && uv.y() <= 1) << uv.transpose();
        // The stored coordinates began as floats, so converting them back loses nothing and the
        // plane gets the same input as during loading.
        const cv::Point3f p = plane.getPosition(cv::Point2f(static_cast<float>(uv.x()), static_cast<float>(uv.y())));
        EXPECT_NEAR(landmark.position.x(), p.x, 1e-6);
        EXPECT_NEAR(landmark.position.y(), p.y, 1e-6);
        EXPECT_EQ(landmark.position.z(), p.z);
        EXPECT_EQ(landmark.normal, Eigen::Vector3d(0, 0, 1));
        // One descriptor is a single row of 32 columns.
        EXPECT_EQ(m.keypoint.descriptor.cols, 32);
        EXPECT_EQ(m.keypoint.descriptor.rows, 1);
    }
    // The other entry point refuses a shape that is neither planar nor cylindrical.
    EXPECT_THROW(NFT::LoadModel(std::shared_ptr<NFT::ParametricModel>()), std::invalid_argument);
}

}  // namespace
