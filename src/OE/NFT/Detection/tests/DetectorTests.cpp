/*
 * Tests the natural feature detector end to end and in pieces, on sample pictures read from disk
 * and on synthetic data whose answers are known. The end-to-end tests load a picture as a target,
 * wrap a grey image and a camera in a Frame, run InitDetection and then Detect, and compare the
 * resulting pose with a known homography, a rendering or OpenCV's own match. The smaller tests
 * feed hand-made descriptors and correspondences straight to the matcher, the ranking helpers and
 * the geometry verification. Detection state is moved into Detect and handed back as its second
 * result, so a test that makes several calls on one state must carry it over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <functional>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "OE/Localizer/vocab_tree.pb.h"
#include "src/OE/Localizer/VocabularyBuilder/VocabularyTreeBuilder.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Localizer/Geometry.h"
#include "src/OE/Localizer/Matcher/GeometryVerification.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/NFT/Detection/Detector.h"
#include "src/OE/NFT/Loader/ModelLoader.h"
#include "src/OE/NFT/Trackers.h"

namespace {

using OE::Localizer::ORBBlurry;
using OE::Localizer::ORBSharp;
using OE::Testing::MemoryFileFactory;
namespace NFT = OE::NFT;

// Pictures and the H1to3p.xml homography are read from here at run time, so the tests that use
// them need the OpenCV example data installed in this directory.
const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

// The tree of the pictures that are not targets, under both built-in names.
std::shared_ptr<MemoryFileFactory> systemFiles() {
    // Extracting and clustering the descriptors is done once per process, on the first call, and
    // the bytes are then reused. With 10 children per node and 2 levels below the root, a full
    // tree has 1 + 10 + 100 = 111 nodes.
    static const std::string tree = [] {
        const cv::Mat descriptors = OE::Localizer::orbDescriptorsOf(
            {DATA + "baboon.jpg", DATA + "fruits.jpg", DATA + "building.jpg", DATA + "leuvenA.jpg", DATA + "aero1.jpg"},
            1500);
        return OE::Localizer::buildVocabularyTreeFile(descriptors, 10, 2);
    }();
    // Each caller gets a factory of its own around the same tree bytes, so adding a file in one
    // test does not show up in another.
    auto files = std::make_shared<MemoryFileFactory>("system");
    files->Add(NFT::DetectorConstants::BLURRY_TREE_FILE, tree);
    files->Add(NFT::DetectorConstants::SHARP_TREE_FILE, tree);
    return files;
}

// An info.json without a type gives a planar target, while the cylinder test names its type
// explicitly. The picture goes in as its encoded file bytes, so decoding is left to the loader.
std::shared_ptr<const NFT::NaturalFeaturesModel> planarTarget(const std::string& picture) {
    auto folder = std::make_shared<MemoryFileFactory>("model");
    folder->Add("info.json", "{}");
    const std::vector<char> bytes = OE::readFileBytes(DATA + picture);
    folder->Add("image.png", std::string(bytes.begin(), bytes.end()));
    return NFT::LoadModel(folder);
}

// SetImageData receives a bare pixel pointer, so the image member shares ownership of the buffer
// and keeps it alive as long as the Frame, even when the caller passed a temporary Mat.
struct Frame {
    // The principal point is the image centre, which focalForHomography and renderCylinder assume
    // too; moving it here would shift their expected positions. The default focal length serves
    // the tests that do not check a pose.
    explicit Frame(const cv::Mat& grey, double focal = 700.0) : data(7, OE::ImagePyramid::Box2x2), image(grey) {
        const OE::Camera camera(grey.cols, grey.rows, Eigen::Vector2d(grey.cols / 2.0, grey.rows / 2.0),
                                Eigen::Vector2d(focal, focal), Eigen::Vector2d::Zero());
        data.SetImageData(camera, 1.0, image.data, image.step, false);
    }
    OE::FrameData data;
    cv::Mat image;
};

// The fixed seed makes runs repeatable. A blurryFirstLevel of 0 or 1 is used for detection, and 3
// is used to provoke the refusal in InitDetection.
NFT::DetectParameters parameters(int blurryFirstLevel = 1) {
    NFT::DetectParameters p;
    p.randomSeed = 42;
    p.blurryFirstLevel = blurryFirstLevel;
    return p;
}

// The surface the loader lifts a target's normalised image positions onto.
std::unique_ptr<OE::Localizer::Geometry> surfaceOf(const NFT::ImageModel& model) {
    // Whatever is not a cylinder is treated as a plane, so a new kind of parametric model needs
    // its own branch here before the pose checks can be used on it.
    std::unique_ptr<OE::Localizer::Geometry> surface;
    if (std::dynamic_pointer_cast<NFT::CylindricalModel>(model.parametricModel))
        surface = std::make_unique<OE::Localizer::Cylinder>();
    else
        surface = std::make_unique<OE::Localizer::Plane>();
    // The picture size at pyramid level 0 is set before the surface is returned, so callers can
    // ask for positions at once.
    const auto& level0 = model.parametricModel->pyramid->GetLevelImage(0);
    surface->setImageWidth(static_cast<float>(level0.width));
    surface->setImageHeight(static_cast<float>(level0.height));
    return surface;
}

// The target's corners (normalised image positions) through the detected pose.
std::vector<cv::Point2f> projectedCorners(const NFT::NaturalFeaturesDetection& detection, const OE::Camera& camera) {
    // The cast to a reference throws std::bad_cast when the detected model is not an ImageModel,
    // which fails the test instead of comparing meaningless corners.
    const auto surface = surfaceOf(dynamic_cast<const NFT::ImageModel&>(*detection.model));
    std::vector<cv::Point2f> corners;
    // Top left, top right, bottom right, bottom left: the callers compare by index with corners
    // listed in this same order, so the two orders must change together.
    for (const cv::Point2f uv : {cv::Point2f(0, 0), cv::Point2f(1, 0), cv::Point2f(1, 1), cv::Point2f(0, 1)}) {
        const cv::Point3f p = surface->getPosition(uv);
        Eigen::Vector2d pixel;
        // The pose takes model coordinates to camera coordinates, and the camera then turns the
        // result into a pixel.
        camera.CameraToImage(pixel, detection.pose * Eigen::Vector3d(p.x, p.y, p.z));
        corners.emplace_back(static_cast<float>(pixel.x()), static_cast<float>(pixel.y()));
    }
    return corners;
}

// The focal length under which one pose best explains the truth homography
// from the target (w x h pixels) to the frame: the graf pictures' camera is
// not calibrated.
double focalForHomography(const NFT::ImageModel& target, const cv::Mat& h, double w, double hgt, cv::Size frame,
                          double* rms = nullptr) {
    // Pairs a 9 x 9 grid of surface points with the pixels the homography gives them, then tries
    // every focal length from 200 to 4000 in steps of 25, which is 153 candidates. For each one
    // solvePnP finds the best pose, and the candidate with the smallest squared reprojection error
    // wins.
    const auto surface = surfaceOf(target);
    std::vector<cv::Point3f> plane;
    std::vector<cv::Point2f> source;
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x <= 8; ++x) {
            // The same normalised position yields both the 3D point and the target pixel. For an
            // 800 x 640 target, uv (1, 0.5) is pixel (800, 320).
            const cv::Point2f uv(x / 8.0f, y / 8.0f);
            plane.push_back(surface->getPosition(uv));
            source.emplace_back(static_cast<float>(uv.x * w), static_cast<float>(uv.y * hgt));
        }
    std::vector<cv::Point2f> image;
    cv::perspectiveTransform(source, image, h);
    double best = 1e300;
    double bestFocal = 0;
    for (double f = 200; f <= 4000; f += 25) {
        const cv::Mat k = (cv::Mat_<double>(3, 3) << f, 0, frame.width / 2.0, 0, f, frame.height / 2.0, 0, 0, 1);
        cv::Mat rvec, tvec;
        cv::solvePnP(plane, image, k, cv::noArray(), rvec, tvec);
        std::vector<cv::Point2f> projected;
        cv::projectPoints(plane, rvec, tvec, k, cv::noArray(), projected);
        double sum = 0;
        for (std::size_t i = 0; i < image.size(); ++i)
            sum += std::pow(cv::norm(projected[i] - image[i]), 2);
        // The comparison is strict, so on a tie the shorter focal length stays.
        if (sum < best) {
            best = sum;
            bestFocal = f;
        }
    }
    // Root mean square error in pixels over the 81 grid points. Callers check it to see whether a
    // single pose can explain the homography at all.
    if (rms)
        *rms = std::sqrt(best / static_cast<double>(image.size()));
    return bestFocal;
}

// Runs one detection from a fresh state and drops the state that Detect hands back, so no
// registration carries over to the next call. Tests of behaviour across calls must keep the state
// themselves.
template <class Descriptor>
NFT::NaturalFeaturesDetections detectOnce(const Frame& frame, const NFT::ModelList& models,
                                          const NFT::DetectParameters& p = parameters()) {
    auto files = systemFiles();
    auto state = NFT::InitDetection<Descriptor>(*files, p);
    auto [detections, next] = NFT::Detect<Descriptor>(frame.data, models, std::move(state));
    return detections;
}

// Takes the published homography between the two pictures as truth and checks both detector kinds
// against it, first at the inlier landmarks and then, for the blurry kind, at the target's
// corners.
TEST(VisionFeatureDetection, FindsGraf1InGraf3) {
    const auto target = planarTarget("graf1.png");
    cv::Mat h;
    cv::FileStorage(DATA + "H1to3p.xml", cv::FileStorage::READ)["H13"] >> h;
    double rms = 0;
    const double focal =
        focalForHomography(dynamic_cast<const NFT::ImageModel&>(*target), h, 800, 640, cv::Size(800, 640), &rms);
    // A larger error would mean that the fitted camera cannot reproduce the truth, and the pixel
    // limits below would then measure the camera and not the detector.
    ASSERT_LT(rms, 1.0);
    const Frame frame(cv::imread(DATA + "graf3.png", cv::IMREAD_GRAYSCALE), focal);
    std::vector<cv::Point2f> truth;
    cv::perspectiveTransform(std::vector<cv::Point2f>{{0, 0}, {800, 0}, {800, 640}, {0, 640}}, truth, h);
    // The two detector kinds are different template instances, so each is wrapped in a function of
    // one common signature and run by the same loop.
    struct Row {
        std::string name;
        std::function<NFT::NaturalFeaturesDetections()> detect;
        bool corners;
    };
    // The sharp detector's inliers cover less of the target: its pose is
    // checked where it has evidence only.
    const std::vector<Row> rows{
        {"ORB blurry", [&] { return detectOnce<ORBBlurry>(frame, {target}); }, true},
        {"ORB sharp", [&] { return detectOnce<ORBSharp>(frame, {target}); }, false},
    };
    const auto surface = surfaceOf(dynamic_cast<const NFT::ImageModel&>(*target));
    const auto& plane = dynamic_cast<const OE::Localizer::Plane&>(*surface);
    for (const Row& row : rows) {
        const NFT::NaturalFeaturesDetections detections = row.detect();
        ASSERT_EQ(detections.size(), 1u) << row.name;
        EXPECT_EQ(detections[0].model, target);
        // More than 18 points agrees with the acceptance rule tested at the end, where 18 inliers
        // are refused and 19 accepted. It also keeps the indexing into the sorted errors valid.
        ASSERT_GT(detections[0].data.points.size(), 18u);
        // Every inlier landmark lands where the truth homography puts its target pixel.
        std::vector<double> errors;
        for (const Eigen::Vector3f& p : detections[0].data.points) {
            // Undoes the lift onto the plane, which is centred on the origin with y pointing up.
            // The point (0, 0) gives u = v = 0.5 and so target pixel (400, 320), and (-width / 2,
            // height / 2) gives the top left corner.
            const float u = p.x() / plane.width + 0.5f;
            const float v = 0.5f - p.y() / plane.height;
            std::vector<cv::Point2f> expected;
            cv::perspectiveTransform(std::vector<cv::Point2f>{{u * 800.0f, v * 640.0f}}, expected, h);
            Eigen::Vector2d pixel;
            frame.data.camera.CameraToImage(pixel, detections[0].pose * p.cast<double>());
            errors.push_back(
                cv::norm(cv::Point2f(static_cast<float>(pixel.x()), static_cast<float>(pixel.y())) - expected[0]));
        }
        // Checking the median and the 90 percent point tolerates a few bad inliers. With 20 errors
        // these are entries 10 and 18, so only the largest one goes unchecked.
        std::sort(errors.begin(), errors.end());
        EXPECT_LT(errors[errors.size() / 2], 5.0) << row.name;
        EXPECT_LT(errors[errors.size() * 9 / 10], 10.0) << row.name;
        if (!row.corners)
            continue;
        // Corners can lie outside the area the inliers cover, where a small pose error grows,
        // hence a limit of 25 pixels against 5 and 10 above.
        const std::vector<cv::Point2f> corners = projectedCorners(detections[0], frame.data.camera);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_LT(cv::norm(corners[i] - truth[i]), 25.0)
                << row.name << " corner " << i << " " << corners[i] << " vs " << truth[i];
    }
}

// A cylindrical target: the picture wrapped once around a cylinder of
// circumference 1 (axis y, the picture's centre facing +z), seen by a camera
// with focal length f through the pose rotation * p + translation. Pixels
// off the cylinder are grey.
cv::Mat renderCylinder(const cv::Mat& picture, const cv::Matx33d& rotation, const cv::Vec3d& translation, cv::Size size,
                       double focal) {
    // A circumference of 1 gives a radius of about 0.159. One model unit therefore equals the
    // picture's width, and an 800 x 640 picture is 0.8 units high.
    const double radius = 1.0 / (2.0 * CV_PI);
    const double width = picture.cols;
    const double height = picture.rows;
    // The transpose of a rotation is its inverse. Rays are moved into model coordinates, where the
    // cylinder's axis is simply y and the intersection is a quadratic in x and z.
    const cv::Matx33d back = rotation.t();
    const cv::Vec3d origin = back * (-translation);
    cv::Mat frame(size, CV_8UC1, cv::Scalar(128));
    for (int v = 0; v < size.height; ++v) {
        for (int u = 0; u < size.width; ++u) {
            // Rays go through pixel centres, hence the added half. For 640 columns and a focal
            // length of 700, column 319 gives (319.5 - 320) / 700, just left of the optical axis.
            const cv::Vec3d d =
                back * cv::Vec3d((u + 0.5 - size.width / 2.0) / focal, (v + 0.5 - size.height / 2.0) / focal, 1.0);
            // (o + s d) on x^2 + z^2 = r^2, the nearer hit.
            const double a = d[0] * d[0] + d[2] * d[2];
            const double b = 2.0 * (origin[0] * d[0] + origin[2] * d[2]);
            const double c = origin[0] * origin[0] + origin[2] * origin[2] - radius * radius;
            const double disc = b * b - 4.0 * a * c;
            // A ray parallel to the axis (a is 0) or one that misses the cylinder keeps the grey
            // background. The check must come before the square root and the division.
            if (a <= 0.0 || disc < 0.0)
                continue;
            // Since a is positive, the minus sign selects the smaller root, which is the outside
            // of the cylinder facing the camera. A result of zero or less lies behind the camera
            // and is skipped.
            const double s = (-b - std::sqrt(disc)) / (2.0 * a);
            if (s <= 0.0)
                continue;
            const cv::Vec3d hit = origin + s * d;
            // Angle 0 points along +z and maps to the picture's centre column. For a width of 800,
            // a quarter turn towards +x gives 400 + 0.25 * 800 - 0.5 = 599.5, where the half
            // converts a position into a sample index.
            const double theta = std::atan2(hit[0], hit[2]);
            const double x = width / 2.0 + theta / (2.0 * CV_PI) * width - 0.5;
            // The height is scaled by the width as well, because one model unit is one picture
            // width on both axes. Scaling by the height would stretch the texture. The sign flips
            // because rows count downwards.
            const double y = height / 2.0 - hit[1] * width - 0.5;
            // Nothing wraps around at the seam, so positions less than half a sample from the left
            // or right edge stay grey.
            if (x < 0.0 || y < 0.0 || x > width - 1.0 || y > height - 1.0)
                continue;
            // Truncation equals rounding down here because negative positions were skipped above.
            // The right and lower neighbours are clamped for a position exactly on the last column
            // or row, where their weight is 0.
            const int x0 = static_cast<int>(x);
            const int y0 = static_cast<int>(y);
            const int x1 = std::min(x0 + 1, picture.cols - 1);
            const int y1 = std::min(y0 + 1, picture.rows - 1);
            const double fx = x - x0;
            const double fy = y - y0;
            const double value = (1 - fy) * ((1 - fx) * picture.at<uchar>(y0, x0) + fx * picture.at<uchar>(y0, x1)) +
                                 fy * ((1 - fx) * picture.at<uchar>(y1, x0) + fx * picture.at<uchar>(y1, x1));
            frame.at<uchar>(v, u) = cv::saturate_cast<uchar>(value);
        }
    }
    return frame;
}

// Renders a cylinder under a chosen pose, so the truth is known exactly and needs no fitted focal
// length, and checks the detected pose at its inlier landmarks.
TEST(VisionFeatureDetection, FindsACylindricalTarget) {
    auto folder = std::make_shared<MemoryFileFactory>("model");
    folder->Add("info.json", R"({"type": "cylindrical"})");
    const std::vector<char> bytes = OE::readFileBytes(DATA + "graf1.png");
    folder->Add("image.png", std::string(bytes.begin(), bytes.end()));
    const std::shared_ptr<const NFT::NaturalFeaturesModel> target = NFT::LoadModel(folder);
    ASSERT_TRUE(target);

    // Upright, turned 20 degrees about its axis, its top tipped 10 degrees away.
    const double focal = 700.0;
    cv::Mat yaw, tip;
    cv::Rodrigues(cv::Vec3d(0, 20.0 * CV_PI / 180.0, 0), yaw);
    cv::Rodrigues(cv::Vec3d(10.0 * CV_PI / 180.0, 0, 0), tip);
    // Model y is up and +z faces the camera; the camera's y is down and it looks along +z.
    const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
    // Read from right to left: the turn about the model's own axis, the change to camera axes,
    // then the tip about the camera's x axis. The flip negates two axes, so its determinant is 1
    // and the product is still a proper rotation.
    const cv::Matx33d rotation = cv::Matx33d(tip) * flip * cv::Matx33d(yaw);
    const cv::Vec3d translation(0.0, 0.0, 1.1);
    const cv::Mat grey = renderCylinder(cv::imread(DATA + "graf1.png", cv::IMREAD_GRAYSCALE), rotation, translation,
                                        cv::Size(640, 480), focal);
    const Frame frame(grey, focal);
    const NFT::NaturalFeaturesDetections detections = detectOnce<ORBBlurry>(frame, {target});
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].model, target);
    ASSERT_GT(detections[0].data.points.size(), 18u);
    // Every inlier landmark lies on the cylinder and lands where the rendering put it.
    std::vector<double> errors;
    for (const Eigen::Vector3f& p : detections[0].data.points) {
        EXPECT_NEAR(std::hypot(p.x(), p.z()), 1.0 / (2.0 * CV_PI), 1e-4);
        // The expected pixel comes from plain pinhole arithmetic with the centre at (320, 240),
        // not from the frame's camera, so a mistake in the camera code cannot cancel itself out.
        const cv::Vec3d truth = rotation * cv::Vec3d(p.x(), p.y(), p.z()) + translation;
        const cv::Point2d expected(focal * truth[0] / truth[2] + 320.0, focal * truth[1] / truth[2] + 240.0);
        Eigen::Vector2d pixel;
        frame.data.camera.CameraToImage(pixel, detections[0].pose * p.cast<double>());
        errors.push_back(cv::norm(cv::Point2d(pixel.x(), pixel.y()) - expected));
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 2.0);
    EXPECT_LT(errors[errors.size() * 9 / 10], 3.0);
}

// OpenCV's own pipeline as the reference: ORB, brute-force Hamming, RANSAC homography.
TEST(VisionFeatureDetection, FindsTheBoxWhereOpenCvDoes) {
    const cv::Mat box = cv::imread(DATA + "box.png", cv::IMREAD_GRAYSCALE);
    const cv::Mat scene = cv::imread(DATA + "box_in_scene.png", cv::IMREAD_GRAYSCALE);
    // imread returns an empty Mat when a file cannot be read, so this reports missing pictures
    // before ORB runs on them.
    ASSERT_FALSE(box.empty() || scene.empty());
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(2000);
    std::vector<cv::KeyPoint> kb, ks;
    cv::Mat db, ds;
    orb->detectAndCompute(box, cv::noArray(), kb, db);
    orb->detectAndCompute(scene, cv::noArray(), ks, ds);
    std::vector<cv::DMatch> matches;
    // Cross checking keeps only pairs that are each other's best match. The box was passed first,
    // so queryIdx points into kb and trainIdx into ks.
    cv::BFMatcher(cv::NORM_HAMMING, true).match(db, ds, matches);
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& m : matches) {
        from.push_back(kb[static_cast<std::size_t>(m.queryIdx)].pt);
        to.push_back(ks[static_cast<std::size_t>(m.trainIdx)].pt);
    }
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0);
    ASSERT_FALSE(h.empty());
    std::vector<cv::Point2f> reference;
    const auto w = static_cast<float>(box.cols);
    const auto hgt = static_cast<float>(box.rows);
    cv::perspectiveTransform(std::vector<cv::Point2f>{{0, 0}, {w, 0}, {w, hgt}, {0, hgt}}, reference, h);

    auto folder = std::make_shared<MemoryFileFactory>("box");
    folder->Add("info.json", "{}");
    const std::vector<char> bytes = OE::readFileBytes(DATA + "box.png");
    folder->Add("image.png", std::string(bytes.begin(), bytes.end()));
    const auto target = NFT::LoadModel(folder);
    double rms = 0;
    const double focal =
        focalForHomography(dynamic_cast<const NFT::ImageModel&>(*target), h, w, hgt, scene.size(), &rms);
    // The limit is looser than in the graf test because this homography is itself estimated from
    // matches.
    ASSERT_LT(rms, 2.0);
    const Frame frame(scene, focal);
    const auto detections = detectOnce<ORBBlurry>(frame, {target}, parameters(0));
    ASSERT_EQ(detections.size(), 1u);
    const std::vector<cv::Point2f> corners = projectedCorners(detections[0], frame.data.camera);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(cv::norm(corners[i] - reference[i]), 15.0) << i << " " << corners[i] << " vs " << reference[i];
}

// Checks the settings derived from frame size, then the inputs that are refused: a level range
// that starts too high, a missing tree, a frame too small for the sharp kind and an unknown kind
// of model.
TEST(VisionFeatureDetection, FrameSettingsAndRefusals) {
    struct Case {
        int width, height, sharpLast;
        float threshold;
    };
    // The sharp kind's last level falls with the frame size while the blurry range stays 1 to 2.
    // At 50 x 50 the sharp kind still has level 0; the frame with a 49 pixel side below gets none.
    for (const Case& c : {Case{1280, 720, 6, 3.2f}, Case{640, 480, 5, 3.0f}, Case{50, 50, 0, 3.0f}}) {
        const auto settings = NFT::extractionSettings(parameters(), c.width, c.height);
        EXPECT_EQ(settings.sharp.lastLevel, c.sharpLast) << c.width;
        EXPECT_EQ(settings.blurry.firstLevel, 1);
        EXPECT_EQ(settings.blurry.lastLevel, 2);
        EXPECT_FLOAT_EQ(NFT::reprojectionThreshold(c.width, c.height), c.threshold) << c.width;
    }
    auto files = systemFiles();
    // A first level of 3 lies beyond the last blurry level, 2, and would leave no levels to
    // search.
    EXPECT_THROW(NFT::InitDetection<ORBBlurry>(*files, parameters(3)), std::invalid_argument);
    MemoryFileFactory empty;
    try {
        NFT::InitDetection<ORBSharp>(empty, parameters());
        ADD_FAILURE() << "no tree, no detector";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Vocabulary tree not found");
    }
    // One named file serves both kinds.
    NFT::DetectParameters named = parameters();
    named.vocabularyTreeFile = NFT::DetectorConstants::SHARP_TREE_FILE;
    EXPECT_GT(NFT::InitDetection<ORBBlurry>(*files, named)->matcher.tree.nodes.size(), 100u);

    // A frame whose shorter side is 49 pixels gets no sharp detection, and no throw; the
    // blurry kind still extracts its features.
    const auto target = planarTarget("graf1.png");
    cv::Mat tiny;
    cv::resize(cv::imread(DATA + "graf3.png", cv::IMREAD_GRAYSCALE), tiny, cv::Size(61, 49));
    EXPECT_TRUE(detectOnce<ORBSharp>(Frame(tiny), {target}).empty());
    // An empty blurry pyramid shows that the extractor was reached.
    auto blurry = NFT::InitDetection<ORBBlurry>(*files, parameters());
    // Written into the finished state because InitDetection itself refuses this value. Detect then
    // meets the empty range.
    blurry->parameters.blurryFirstLevel = 3;
    EXPECT_THROW(NFT::Detect<ORBBlurry>(Frame(tiny).data, {target}, std::move(blurry)), std::runtime_error);

    // A model of a kind the database has no keyframes for fails its keyframe lookup.
    struct Unknown : NFT::NaturalFeaturesModel {};
    auto sharp = NFT::InitDetection<ORBSharp>(*files, parameters());
    try {
        NFT::Detect<ORBSharp>(Frame(cv::imread(DATA + "graf3.png", cv::IMREAD_GRAYSCALE)).data,
                              {std::make_shared<const Unknown>()}, std::move(sharp));
        ADD_FAILURE() << "an unknown kind of model was looked up";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }
}

TEST(VisionFeatureDetection, RegistrationFollowsTheModelList) {
    auto files = systemFiles();
    auto state = NFT::InitDetection<ORBBlurry>(*files, parameters());
    const Frame frame(cv::imread(DATA + "graf3.png", cv::IMREAD_GRAYSCALE));
    auto first = planarTarget("graf1.png");
    auto second = planarTarget("box.png");
    // Moves the state into Detect and stores what comes back, so every run sees the registrations
    // left by the one before. Without the assignment the next run would pass on an empty state.
    auto run = [&](const NFT::ModelList& models) {
        auto [detections, next] = NFT::Detect<ORBBlurry>(frame.data, models, std::move(state));
        state = std::move(next);
        return detections;
    };
    // The same model listed twice is registered once, which leaves two entries for three list
    // items.
    run({first, second, first});
    ASSERT_EQ(state->models.size(), 2u);
    const int firstId = state->models[0].objectId;
    const int secondId = state->models[1].objectId;
    // Dropped from the list: unregistered, its keyframe and postings gone.
    run({first});
    ASSERT_EQ(state->models.size(), 1u);
    // Counting the postings shows that the loop had something to check. With empty files the
    // comparison inside would never run and the test would pass for nothing.
    std::size_t postings = 0;
    for (const auto& file : state->matcher.invertedFiles)
        for (const auto& e : file) {
            ++postings;
            EXPECT_NE(e.objectId, secondId);
        }
    EXPECT_GT(postings, 0u);
    // Destroyed by its owner: unregistered on the next call; an empty list empties the database.
    first.reset();
    run({second});
    ASSERT_EQ(state->models.size(), 1u);
    // The run with only the first model freed secondId, and this call freed firstId before
    // registering the box, so the box takes over firstId. An object id therefore does not identify
    // a model across calls.
    EXPECT_EQ(state->models[0].objectId, firstId);  // the last freed id comes back
    EXPECT_TRUE(run({}).empty());
    EXPECT_TRUE(state->models.empty());
    for (const auto& file : state->matcher.invertedFiles)
        EXPECT_TRUE(file.empty());
}

// 32 bytes whose first n bits are set: distance(bits(a), bits(b)) = |a - b|.
cv::Mat bitsRow(int n) {
    // The row holds 256 bits, so n must lie between 0 and 256. For n = 12 the first byte is 255,
    // the second is 15 and the rest are 0.
    cv::Mat row = cv::Mat::zeros(1, 32, CV_8U);
    for (int i = 0; i < n; ++i)
        row.at<unsigned char>(0, i / 8) = static_cast<unsigned char>(row.at<unsigned char>(0, i / 8) | (1 << (i % 8)));
    return row;
}

// One keyframe (a lone-root tree: every posting in word 0) whose features
// have the given distances from an all-zero frame descriptor.
struct Database {
    // Builds the smallest database that can be matched: a serialised tree with one all-zero
    // centre, one landmark and measurement per distance, and a single active keyframe. Against the
    // all-zero frame descriptor, a row with n set bits has distance n.
    Database(const std::vector<int>& distances, float orientation, std::optional<float> gravityTheta) {
        io_vocab_tree::VocabularyTree message;
        message.mutable_tree()->mutable_centre()->set_orb(std::string(32, '\0'));
        std::istringstream in(message.SerializeAsString());
        matcher = std::make_unique<OE::Localizer::Matcher<ORBBlurry>>(in);
        for (std::size_t i = 0; i < distances.size(); ++i) {
            auto landmark =
                std::make_unique<OE::Landmark>(Eigen::Vector3d(static_cast<double>(i), 0, 0), Eigen::Vector3d(0, 0, 1));
            landmark->index = static_cast<int>(i);
            landmark->status = 1;
            OE::Measurement m(landmark.get(),
                              OE::Keypoint(Eigen::Vector2d(0.5, 0.5), 0, bitsRow(distances[i]), 1.0, orientation, 1.2));
            m.inlier = true;
            // The measurement keeps a plain pointer to the landmark. Moving the unique_ptr into
            // the model leaves the landmark at the same address, so the pointer stays valid while
            // the model lives.
            model.measurements.push_back(m);
            model.landmarks.push_back(std::move(landmark));
        }
        // Set before the model is added to the tree, so that the keyframe is created with its
        // gravity angle already known.
        model.gravityTheta = gravityTheta;
        const int object = matcher->createObject();
        matcher->setActiveKeyframes({matcher->addImageToVocabularyTree(object, model)});
    }

    // Matches a single frame feature and returns the distances in ascending order, so the expected
    // lists do not depend on the order in which matches are found.
    std::vector<int> matchedDistances(float frameAngle, bool gravity, float gravityAngle) const {
        const std::vector<cv::KeyPoint> keypoints{cv::KeyPoint(cv::Point2f(10, 10), 7.0f, frameAngle)};
        const auto matches = NFT::matchFeatures(*matcher, keypoints, bitsRow(0), gravity, 3, gravityAngle);
        std::vector<int> out;
        for (const auto& m : matches)
            out.push_back(static_cast<int>(m.distance));
        std::sort(out.begin(), out.end());
        return out;
    }

    NFT::ImageModel model;
    std::unique_ptr<OE::Localizer::Matcher<ORBBlurry>> matcher;
};

TEST(VisionFeatureDetection, MatchesPerKeyframe) {
    struct Case {
        std::string name;
        std::vector<int> distances;
        std::vector<int> kept;
    };
    // In the second case the new 30 is not smaller than the largest kept distance, also 30, so it
    // is refused. In the third, 25 is smaller and pushes the 30 out.
    const std::vector<Case> cases{
        {"distance 70 matches, 71 does not", {71, 70}, {70}},
        {"a fourth at the largest distance is refused", {10, 20, 30, 30}, {10, 20, 30}},
        {"a nearer fourth replaces the farthest", {10, 20, 30, 25}, {10, 20, 25}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Database(c.distances, 0.0f, std::nullopt).matchedDistances(0.0f, false, -1.0f), c.kept) << c.name;

    // Gravity steps: keyframe feature 100, keyframe gravity 10, frame gravity 200. A frame
    // feature at step 20 gives (100 - 20) + (200 - 10) = 270, 14 as a signed byte: kept.
    const Database gravity({12}, 140.7f, 14.1f);
    EXPECT_EQ(gravity.matchedDistances(28.2f, true, 281.3f), std::vector<int>{12});
    // At step 200: (100 - 200) + 190 = 90, refused; without gravity no check.
    EXPECT_TRUE(gravity.matchedDistances(281.3f, true, 281.3f).empty());
    EXPECT_EQ(gravity.matchedDistances(281.3f, false, -1.0f), std::vector<int>{12});
}

TEST(VisionGeometryVerification, RanksAndOrdersCorrespondences) {
    // Returns indices, not counts: 55 at index 1 comes first, and the two entries of 40 keep their
    // input order.
    EXPECT_EQ(OE::Localizer::rankByInlierCount({40, 55, 40}), (std::vector<std::size_t>{1, 0, 2}));
    std::vector<OE::Localizer::VerifiedCandidate> candidates(3);
    for (int i = 0; i < 3; ++i)
        candidates[static_cast<std::size_t>(i)].objectId = 10 + i;
    const auto ranked = OE::Localizer::selectRanked(candidates, {1, 0, 2});
    ASSERT_EQ(ranked.size(), 3U);
    EXPECT_EQ(ranked[0].objectId, 11);
    EXPECT_EQ(ranked[1].objectId, 10);
    EXPECT_EQ(ranked[2].objectId, 12);
    OE::Localizer::ModelCorrespondences set;
    // The y of each image point records its input position, 0 to 4, before the distance is added.
    // The two entries at distance 10 share landmark 10 and feature 1, while the two at 30 have
    // features 1 and 3, so only the former are duplicates.
    for (const int d : {30, 10, 30, 20, 10}) {
        set.objectPoints.emplace_back(static_cast<float>(d), 0.0f, 0.0f);
        set.objectNormals.emplace_back(0.0f, 0.0f, 1.0f);
        set.imagePoints.emplace_back(0.0f, static_cast<float>(set.distances.size()));
        set.distances.push_back(static_cast<std::uint16_t>(d));
        set.landmarkIds.push_back(d);
        set.featureIndices.push_back(d == 10 ? 1 : static_cast<int>(set.distances.size()));
    }
    // Five entries go in and the nearest four stay, which drops the second 30.
    OE::Localizer::sortByDistance(set, 4);
    EXPECT_EQ(set.distances, (std::vector<std::uint16_t>{10, 10, 20, 30}));
    EXPECT_EQ(set.imagePoints[0].y, 1.0f);  // ties keep their order
    OE::Localizer::removeDuplicatePairs(set);
    EXPECT_EQ(set.distances, (std::vector<std::uint16_t>{10, 20, 30}));
    const double columns[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The nine values are read column by column, so 4 starts the second column and lands at row 0,
    // column 1.
    const cv::Mat r = OE::Localizer::toCvRotation(columns);
    EXPECT_EQ(r.at<double>(0, 1), 4.0);
    EXPECT_EQ(r.at<double>(1, 0), 2.0);
}

// Refinement uses the inliers alone: from a rough start, exact inliers among wild
// outliers bring the pose back to the true one.
TEST(VisionGeometryVerification, RefinementFitsTheInliersOnly) {
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << 700, 0, 320, 0, 700, 240, 0, 0, 1);
    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << 0.2, -0.1, 0.05);
    const cv::Mat tvec = (cv::Mat_<double>(3, 1) << 0.1, -0.05, 4.0);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    OE::Localizer::ModelCorrespondences set;
    for (int i = 0; i < 20; ++i)
        set.objectPoints.emplace_back(spread(random), spread(random), 0.3f * spread(random));
    cv::projectPoints(set.objectPoints, rvec, tvec, camera, cv::noArray(), set.imagePoints);
    std::vector<int> inlierIndices;
    // Even indices stay exact and are listed as inliers. Each odd neighbour is pushed 150 pixels
    // right and 90 up, which makes ten inliers and ten outliers.
    for (int i = 0; i < 20; i += 2) {
        inlierIndices.push_back(i);
        set.imagePoints[static_cast<std::size_t>(i) + 1] += cv::Point2f(150.0f, -90.0f);  // outliers
    }
    const cv::Mat inliers(inlierIndices, true);
    cv::Mat r = (cv::Mat_<double>(3, 1) << 0.25, -0.05, 0.0);
    cv::Mat t = (cv::Mat_<double>(3, 1) << 0.0, 0.0, 3.5);
    // r and t carry the rough start in and the refined pose out. Any outlier that took part in the
    // fit would pull the result far beyond the 1e-4 limit.
    OE::Localizer::GeometryVerification::refinePose(set, inliers, camera, cv::Mat(), r, t);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(r.at<double>(k), rvec.at<double>(k), 1e-4) << k;
        EXPECT_NEAR(t.at<double>(k), tvec.at<double>(k), 1e-4) << k;
    }
}

// The acceptance boundary: exact correspondences of a known pose among far
// outliers; 18 inliers reject the model, 19 accept it with that pose.
TEST(VisionGeometryVerification, EighteenInliersRejectAndNineteenAccept) {
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << 700, 0, 320, 0, 700, 240, 0, 0, 1);
    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << 0.2, -0.1, 0.05);
    const cv::Mat tvec = (cv::Mat_<double>(3, 1) << 0.1, -0.05, 4.0);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    for (const int exact : {18, 19}) {
        OE::Localizer::ModelCorrespondences set;
        std::vector<cv::Point3f> object;
        for (int i = 0; i < exact; ++i)
            object.emplace_back(spread(random), spread(random), 0.3f * spread(random));
        std::vector<cv::Point2f> image;
        cv::projectPoints(object, rvec, tvec, camera, cv::noArray(), image);
        // Outliers: model points seen far from where the pose puts them.
        for (int i = 0; i < 12; ++i) {
            // With spread between -1 and 1, the outliers land in columns 20 to 620 and rows 20 to
            // 460, inside a 640 x 480 picture but unrelated to the pose.
            object.emplace_back(spread(random), spread(random), 0.0f);
            image.emplace_back(320.0f + 300.0f * spread(random), 240.0f + 220.0f * spread(random));
        }
        for (std::size_t i = 0; i < object.size(); ++i) {
            set.objectPoints.push_back(object[i]);
            set.objectNormals.emplace_back(0.0f, 0.0f, -1.0f);
            set.imagePoints.push_back(image[i]);
            // The running index gives every correspondence its own landmark and feature, so none
            // is a duplicate pair, and puts the exact ones ahead of the outliers by distance.
            set.distances.push_back(static_cast<std::uint16_t>(i));
            set.landmarkIds.push_back(static_cast<int>(i));
            set.featureIndices.push_back(static_cast<int>(i));
        }
        OE::Localizer::GeometryVerification verification;
        // The map key is the object id, which comes back as objectId in the result.
        verification.correspondences[7] = set;
        const std::vector<OE::Localizer::VerifiedCandidate> found = verification.verify(
            camera, cv::Mat(), OE::Localizer::VerificationParams{}, false, 3.0f, cv::Mat::eye(3, 3, CV_64F), 42);
        if (exact == 18) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].objectId, 7);
        EXPECT_EQ(found[0].inlierCount, 19);
        cv::Mat rotation;
        cv::Rodrigues(rvec, rotation);
        // The pose stores floats, with the rotation in the first three columns and the translation
        // in the fourth, whereas the truth is in doubles. Each must be read with its own element
        // type.
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(found[0].pose.at<float>(r, 3), tvec.at<double>(r), 1e-3) << r;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(found[0].pose.at<float>(r, c), rotation.at<double>(r, c), 1e-3) << r << c;
        }
    }
}

}  // namespace
