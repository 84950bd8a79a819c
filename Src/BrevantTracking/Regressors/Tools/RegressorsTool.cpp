// Follows a moving bright patch with a synthetic cascade: an ERT16 model, written to a
// model file by the package's writer, runs three times in a row inside a complex
// regressor with the Kalman filter, followed by a confidence regressor; a tracking
// stage reads the file and runs the cascade on one session per frame. Prints each
// frame's landmark error against the known motion, the confidence and the time, and
// fails when the patch is lost.

#include "Src/Common/Base/ProgramStartUp.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Processing/Filters/Shape2DKalmanFilter.h"
#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/BrevantTracking/Processing/PipelineStage.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ComplexRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"

namespace {

using namespace BV;

constexpr float FACE_SCALE = 20;  // pixels per local unit; the face square is ±1
constexpr int PATCH_SIDE = 40;
constexpr float LOST_ERROR = 6;  // pixels

std::vector<Point<float>> squareLandmarks() { return {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}}; }

Point<float> patchCentre(int frame) {
    float t = 0.06f * static_cast<float>(frame);
    return {160 + 50 * std::cos(t), 120 + 30 * std::sin(t)};
}

cv::Mat picture(Point<float> centre) {
    cv::Mat image(240, 320, CV_8UC1, cv::Scalar(10));
    cv::Rect patch(static_cast<int>(std::lround(centre.x)) - PATCH_SIDE / 2,
                   static_cast<int>(std::lround(centre.y)) - PATCH_SIDE / 2, PATCH_SIDE, PATCH_SIDE);
    image(patch & cv::Rect(0, 0, image.cols, image.rows)).setTo(cv::Scalar(240));
    return image;
}

// Samples at the centre, 0.9 units right, left, below and above it, and far outside;
// one tree per direction moves every landmark 1.5 pixels towards the brighter side,
// one reports 100 when the centre is bright and 20 when not.
Ert16Regressor patchFollower() {
    Detail::Ert16RegressorBuilder builder;
    Shape2D mean;
    mean.setLocalLandmarks(squareLandmarks());
    builder.refMeanShape() = mean;
    builder.refFeaturePointEncodingPtr() = AnchorOffsetPointEncoder::makeEncoding(
        {4, 4, 4, 4, 4, 4}, {{0, 0}, {0.9f, 0}, {-0.9f, 0}, {0, 0.9f}, {0, -0.9f}, {4, 4}});
    Math::PaddedMatrix<float> units(10, 2);
    for (int i = 0; i < 5; ++i) {
        units.at(2 * i, 0) = 0.005f;
        units.at(2 * i + 1, 1) = 0.005f;
    }
    builder.refUnitsTransform() = units;
    // A stump: leaf 0 when the test fails, leaf 1 when it holds; three units each.
    auto tree = [](Ert16Node node, std::vector<short> whenTrue, std::vector<short> whenFalse) {
        Ert16Tree stump{{node}, {}};
        Math::initPaddedInt16Matrix(stump.leaves, 2, 3);
        for (int c = 0; c < 3; ++c) {
            stump.leaves.at(0, c) = whenFalse[static_cast<std::size_t>(c)];
            stump.leaves.at(1, c) = whenTrue[static_cast<std::size_t>(c)];
        }
        return stump;
    };
    auto& forest = builder.refForest();
    forest.push_back(tree({2, 1, -100}, {15, 0, 0}, {0, 0, 0}));   // right brighter
    forest.push_back(tree({1, 2, -100}, {-15, 0, 0}, {0, 0, 0}));  // left brighter
    forest.push_back(tree({4, 3, -100}, {0, 15, 0}, {0, 0, 0}));   // below brighter
    forest.push_back(tree({3, 4, -100}, {0, -15, 0}, {0, 0, 0}));  // above brighter
    forest.push_back(tree({0, 5, 100}, {0, 0, 20}, {0, 0, 100}));  // centre dark / bright
    builder.refAdditionalUnitIndices() = {0};
    return object_cast<Ert16Regressor>(builder.build());
}

ShapeRegressor cascade() {
    CascadeRegressor inner;
    List<ShapeRegressor> steps;
    Ert16Regressor follower = patchFollower();
    for (int i = 0; i < 3; ++i)
        steps.add(follower);
    inner.setCascade(steps);

    List<Shape2D> starts;
    for (Point<float> shift : {Point<float>{0, 0}, Point<float>{0.05f, 0}, Point<float>{0, -0.05f}}) {
        std::vector<Point<float>> landmarks = squareLandmarks();
        for (Point<float>& p : landmarks)
            p = {p.x + shift.x, p.y + shift.y};
        Shape2D start;
        start.setLocalLandmarks(landmarks);
        starts.add(start);
    }
    ComplexRegressorBuilder complex;
    complex.setStartShapes(starts);
    complex.setMaxIterationCount(2);
    complex.setPreciseModeIterationCount(2);
    complex.setShapeDenoisingFilter(Shape2DKalmanFilter());
    complex.refInnerRegressorPtr() = inner;

    CascadeRegressor whole;
    List<ShapeRegressor> stages;
    stages.add(object_cast<ShapeRegressor>(complex.build()));
    // The complex regressor reports the mean of three followers' sums: at most 300.
    stages.add(ConfidenceRegressor(1.0 / 300, 0));
    whole.setCascade(stages);
    return whole;
}

float landmarkError(Shape2D const& shape, Point<float> centre) {
    std::vector<Point<float>> truth = squareLandmarks();
    float sum = 0;
    for (int i = 0; i < shape.getLandmarkCount(); ++i) {
        Point<float> p = shape.getLandmark2D(i);
        Point<float> t = truth[static_cast<std::size_t>(i)];
        sum += std::hypot(p.x - (centre.x + FACE_SCALE * t.x), p.y - (centre.y + FACE_SCALE * t.y));
    }
    return sum / static_cast<float>(shape.getLandmarkCount());
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    std::string path = (std::filesystem::temp_directory_path() /
                        ("bt-regressors-tool-" + std::to_string(static_cast<long>(::getpid())) + ".bin"))
                           .string();
    if (!ObjectHelper::serializeObjectToFile(cascade(), String(path))) {
        std::fprintf(stderr, "cannot write the model to %s\n", path.c_str());
        return 1;
    }
    TrackingStage stage;
    stage.setRegressorPath(String(path));
    stage.setConfidenceThreshold(0.1);
    TrackingSession::setSrcShapeId(stage, 0);
    TrackingSession::setDstShapeId(stage, 0);
    PipelineContext context;
    bool initialised = stage.initialize(context);
    std::filesystem::remove(path);
    if (!initialised) {
        std::fprintf(stderr, "the tracking stage cannot read the model\n");
        return 1;
    }

    Frame frame;
    Shape2D start;
    start.setLocalLandmarks(squareLandmarks());
    Point<float> first = patchCentre(0);
    start.transform2D() = {FACE_SCALE, 0, first.x + 6, first.y - 4};
    std::vector<TrackingSession> sessions(1);
    sessions[0].setShape(0, start);
    TrackingSession::setSessions(frame, std::move(sessions));
    float worst = 0;
    for (int n = 0; n < frames; ++n) {
        Point<float> centre = patchCentre(n);
        cv::Mat image = picture(centre);
        NnInterpolationFactory nearest;
        frame.setImageDecorator(0, object_cast<NnInterpolation>(nearest.createOwning(image)));
        TrackingStage::setTimeLimit(frame, 8'000'000);
        TrackingStage::setPreciseMode(frame, false);
        auto begin = std::chrono::steady_clock::now();
        stage.execute(frame);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        auto& current = TrackingSession::getOrCreateSessions(frame);
        if (current.empty() || !current[0].hasShape(0)) {
            std::printf("frame %d: face dropped\n", n);
            return 1;
        }
        Shape2D shape = object_cast<Shape2D>(current[0].getShape(0));
        float error = landmarkError(shape, centre);
        double confidence = TrackingStage::hasConfidence(shape) ? TrackingStage::getConfidence(shape) : NAN;
        std::printf("frame %d: patch (%.1f, %.1f) error %.2f px confidence %.3f time %.3f ms\n", n, centre.x, centre.y,
                    error, confidence, ms);
        if (n >= 5)
            worst = std::max(worst, error);
        Frame next;
        next.setPrevFrame(frame);
        frame.setPrevFrame(Frame());
        TrackingSession::propagateSessions(next);
        frame = next;
    }
    if (worst > LOST_ERROR) {
        std::printf("lost the patch: worst error %.2f px\n", worst);
        return 1;
    }
    std::printf("followed the patch: worst error %.2f px after the first frames\n", worst);
    return 0;
}
