// bt-face-pipeline-tool <description.xml> [frames]: writes synthetic models (an ERT16
// patch follower, a recurrent graph network for the 3D face, eyeballs)
// as model files, registers every class through the object loader, compiles the
// description and runs it over synthetic frames of two moving face patches. Prints each
// face's 3D pose, eyeball poses and the time per frame.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/ObjectLoader/DummyObjectLoader.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"

namespace {

using namespace BV;

constexpr float FACE_SCALE = 20;  // pixels per local unit
constexpr int PATCH_SIDE = 40;
constexpr float FOCAL = 300;

std::vector<Point<float>> squareLandmarks() { return {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}}; }

Point<float> patchCentre(int face, int frame) {
    float t = 0.1f * static_cast<float>(frame);
    return {100 + 120 * static_cast<float>(face) + 15 * std::cos(t), 120 + 15 * std::sin(t)};
}

cv::Mat picture(int frame) {
    cv::Mat image(240, 320, CV_8UC1, cv::Scalar(10));
    for (int face = 0; face < 2; ++face) {
        Point<float> c = patchCentre(face, frame);
        cv::Rect patch(static_cast<int>(std::lround(c.x)) - PATCH_SIDE / 2,
                       static_cast<int>(std::lround(c.y)) - PATCH_SIDE / 2, PATCH_SIDE, PATCH_SIDE);
        image(patch & cv::Rect(0, 0, image.cols, image.rows)).setTo(cv::Scalar(240));
    }
    return image;
}

// Samples the centre and four neighbours; one tree per direction moves the landmarks
// towards the brighter side.
Ert16Regressor patchFollower() {
    Detail::Ert16RegressorBuilder builder;
    Shape2D mean;
    mean.setLocalLandmarks(squareLandmarks());
    builder.refMeanShape() = mean;
    builder.refFeaturePointEncodingPtr() =
        AnchorOffsetPointEncoder::makeEncoding({4, 4, 4, 4, 4}, {{0, 0}, {0.9f, 0}, {-0.9f, 0}, {0, 0.9f}, {0, -0.9f}});
    Math::PaddedMatrix<float> units(10, 2);
    for (int i = 0; i < 5; ++i) {
        units.at(2 * i, 0) = 0.005f;
        units.at(2 * i + 1, 1) = 0.005f;
    }
    builder.refUnitsTransform() = units;
    auto tree = [](Ert16Node node, std::vector<short> whenTrue) {
        return Detail::Ert16RegressorBuilder::makeTree({node}, {{0, 0}, whenTrue}, 2);
    };
    auto& forest = builder.refForest();
    forest.push_back(tree({2, 1, -100}, {15, 0}));
    forest.push_back(tree({1, 2, -100}, {-15, 0}));
    forest.push_back(tree({4, 3, -100}, {0, 15}));
    forest.push_back(tree({3, 4, -100}, {0, -15}));
    return object_cast<Ert16Regressor>(builder.build());
}

ShapeRegressor landmarks2D() {
    CascadeRegressor cascade;
    List<ShapeRegressor> steps;
    Ert16Regressor follower = patchFollower();
    for (int i = 0; i < 3; ++i)
        steps.add(follower);
    cascade.setCascade(steps);
    return cascade;
}

CG::AnyTensor floats(std::vector<int> dims, std::vector<float> const& values) {
    return CG::AnyTensor(std::move(dims), values.data());
}

// Inputs: the five local landmarks, the local focal length and principal point, a
// frame counter as state. Weights: two blink units from the landmarks' vertical spread
// and one identity unit; pose: a slight roll and the face one local focal length away
// along the ray through its centre; state: counter + 1.
ShapeRegressor graphNetwork() {
    CG::Graph graph;
    CG::Placeholder landmarks = graph.placeholder({5, 2}, CG::TypeCodes::FLOAT);
    CG::Placeholder focal = graph.placeholder({}, CG::TypeCodes::FLOAT);
    CG::Placeholder principal = graph.placeholder({2}, CG::TypeCodes::FLOAT);
    CG::Placeholder state = graph.placeholder({1, 1}, CG::TypeCodes::FLOAT);
    std::vector<float> w(30, 0.0f);
    w[3 * 1 + 0] = 0.05f;  // y of landmark 0 into blink 0
    w[3 * 3 + 1] = 0.05f;  // y of landmark 1 into blink 1
    CG::Node weights = CG::dot(CG::reshape(landmarks, {1, 10}), graph.constant(floats({10, 3}, w))) +
                       graph.constant(floats({1, 3}, {0.1f, 0.1f, 1}));
    float c = std::cos(0.05f), s = std::sin(0.05f);
    CG::Node rotation = graph.constant(floats({9}, {c, s, 0, -s, c, 0, 0, 0, 1}));
    CG::Node translation =
        CG::reshape(CG::dot(CG::reshape(principal, {1, 2}), graph.constant(floats({2, 3}, {-1, 0, 0, 0, 1, 0}))) +
                        CG::dot(CG::reshape(focal, {1, 1}), graph.constant(floats({1, 3}, {0, 0, -1}))),
                    {3});
    CG::Node next = state + graph.constant(floats({1, 1}, {1}));
    std::vector<CG::Placeholder> inputs{landmarks, focal, principal, state};
    std::vector<CG::Node> outputs{weights, rotation, translation, next};
    return NnRegressor(graph, 1, inputs, outputs, CG::Node(), CG::Node(), 2, 1);
}

ShapeRegressor eyeballs() {
    std::vector<float> centres{-0.45f, 0.4f, 0.3f, 0.45f, 0.4f, 0.3f};
    int const pupils[2] = {0, 1};
    int blinks[2] = {0, 1};
    return EyeballRegressor(0.12f, Math::LinearOperator<float>(centres.data(), 6, 1), pupils, blinks, 0.25f, 0.5f);
}

// Reads the tool's model files from its folder.
struct ModelFolderFields : Detail::ImplBase {
    std::string folder;
};
class ModelFolder : public ResourceLoader {
    BV_OBJECT_HANDLE(ModelFolder, ResourceLoader)

public:
    explicit ModelFolder(std::string folder) {
        Detail::ObjectDetails::emplaceFields<ModelFolderFields>(*this).folder = std::move(folder);
        Detail::ObjectDetails::setClass<ModelFolder>(*this);
    }
    Object loadResourceFromFile(String const& path) const override {
        std::string name(path.view());
        // Only plain names inside the folder.
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
            return Object(None{});
        return ObjectHelper::deserializeFile(
            String(Detail::ObjectDetails::fields<ModelFolderFields>(*this).folder + "/" + name));
    }
};

List<Shape2D> hintFaces() {
    List<Shape2D> faces;
    for (int face = 0; face < 2; ++face) {
        Shape2D hint;
        hint.setLocalLandmarks(squareLandmarks());
        Point<float> c = patchCentre(face, 0);
        hint.transform2D() = {FACE_SCALE, 0, c.x + 6, c.y - 4};
        faces.add(hint);
    }
    return faces;
}

void printPose(char const* what, SimilarityTransform3D<float> const& t) {
    std::printf(" %s [%.3f %.3f %.3f | %.2f, %.2f, %.2f]", what, t.at(0, 0), t.at(0, 1), t.at(0, 2), t.at(0, 3),
                t.at(1, 3), t.at(2, 3));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bt-face-pipeline-tool <description.xml> [frames]\n");
        return 2;
    }
    int frames = argc > 2 ? std::atoi(argv[2]) : 10;
    DummyObjectLoader::initialize();

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bt-face-pipeline-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(folder);
    struct Model {
        char const* name;
        Object object;
    };
    for (Model const& m : {Model{"landmarks-2d.bin", landmarks2D()}, Model{"graph-network.bin", graphNetwork()},
                           Model{"eyeballs.bin", eyeballs()}})
        if (!ObjectHelper::serializeObjectToFile(m.object, String((folder / m.name).string()))) {
            std::fprintf(stderr, "cannot write %s\n", m.name);
            return 1;
        }

    IO::FileStream file(String(argv[1]), 1, false);
    IO::XmlSerializer xml;
    DependencyGraph graph = object_cast<DependencyGraph>(xml.deserialize(file));
    if (graph.isNone()) {
        std::fprintf(stderr, "%s: not a pipeline description (%s)\n", argv[1], xml.getLastError().c_str());
        return 1;
    }
    PipelineContext context;
    PipelineStage::setResourceLoader(context, ModelFolder(folder.string()));
    PipelineCompiler compiler(graph);
    CompiledPipeline pipeline = compiler.compile(context, {"eyes"}, false);
    std::filesystem::remove_all(folder);
    if (!pipeline) {
        std::fprintf(stderr, "the description does not compile\n");
        return 1;
    }

    Frame frame;
    double total = 0;
    try {
        for (int n = 0; n < frames; ++n) {
            cv::Mat image = picture(n);
            ImageDecorator decorator = object_cast<ImageDecorator>(NnInterpolationFactory().createOwning(image));
            decorator.setCamera({FOCAL, FOCAL, 160, 120});
            frame.setImageDecorator(0, decorator);
            frame.setImage(0, image);
            TrackingStage::setTimeLimit(frame, 500'000'000);
            TrackingStage::setPreciseMode(frame, true);
            if (n == 0)
                FaceDetectorStage::setHint(frame, hintFaces());
            auto start = std::chrono::steady_clock::now();
            bool ok = pipeline(frame);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            total += ms;
            auto& sessions = TrackingSession::getOrCreateSessions(frame);
            std::printf("frame %d: %s, %zu faces, %.3f ms\n", n, ok ? "ok" : "failed", sessions.size(), ms);
            for (std::size_t s = 0; s < sessions.size(); ++s) {
                Shape3D face =
                    sessions[s].hasShape(2) ? object_cast<Shape3D>(sessions[s].getShape(2)) : Shape3D(None{});
                if (face.isNone())
                    continue;
                Point<float> centre = object_cast<Shape2D>(sessions[s].getShape(0)).getLandmark2D(4);
                Point<float> patch = patchCentre(static_cast<int>(s), n);
                std::printf("  face %zu: 2D centre (%.1f, %.1f) patch (%.1f, %.1f)", s, centre.x, centre.y, patch.x,
                            patch.y);
                printPose("pose", face.getTransform3D());
                for (int eye = 0; eye < 2; ++eye)
                    if (sessions[s].hasShape(3 + eye))
                        printPose(eye == 0 ? "eye0" : "eye1",
                                  object_cast<RawShape3D>(sessions[s].getShape(3 + eye)).getTransform3D());
                std::printf("\n");
            }
            Frame next;
            next.setPrevFrame(frame);
            frame.setPrevFrame(Frame());
            TrackingSession::propagateSessions(next);
            frame = next;
        }
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("mean time per frame %.3f ms over %d frames\n", frames > 0 ? total / frames : 0.0, frames);
    return 0;
}
