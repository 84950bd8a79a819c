// bt-face-pipeline-tool <description.xml> [frames]: writes synthetic models (an ERT16
// patch follower, a phase-correlation motion regressor, a recurrent graph network for
// the 3D face, eyeballs, a face mesh model and a skull) as model files, registers every
// class through the object loader, compiles the description and runs it over synthetic
// frames of two moving face patches. Prints each face's motion, 3D pose, eyeball poses,
// the completed mesh's size and the time per frame.

#include "Src/Common/Base/ProgramStartUp.h"

#include <algorithm>
#include <array>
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
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/XmlSerializer.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeMotionInfo.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/ObjectLoader/DummyObjectLoader.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Motion/MotionRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"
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

// Each face is a bright square at its exact (sub-pixel) place, its edges antialiased,
// with a texture that moves with it, so the patch flow has content to follow.
cv::Mat picture(int frame) {
    cv::Mat image(240, 320, CV_8UC1, cv::Scalar(10));
    constexpr float HALF = PATCH_SIDE / 2.0f;
    for (int face = 0; face < 2; ++face) {
        Point<float> c = patchCentre(face, frame);
        auto cover = [](float from, float to) { return std::clamp(to - from, 0.0f, 1.0f); };
        for (int y = static_cast<int>(c.y - HALF) - 1; y <= static_cast<int>(c.y + HALF) + 1; ++y)
            for (int x = static_cast<int>(c.x - HALF) - 1; x <= static_cast<int>(c.x + HALF) + 1; ++x) {
                if (x < 0 || y < 0 || x >= image.cols || y >= image.rows)
                    continue;
                float dx = static_cast<float>(x) - c.x, dy = static_cast<float>(y) - c.y;
                float coverage = cover(std::max(dx - 0.5f, -HALF), std::min(dx + 0.5f, HALF)) *
                                 cover(std::max(dy - 0.5f, -HALF), std::min(dy + 0.5f, HALF));
                float texture = 200 + 40 * std::sin(0.5f * dx + 0.3f * dy) * std::cos(0.35f * dy - 0.2f * dx);
                image.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(10 + coverage * (texture - 10));
            }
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
    // A stump that moves the landmarks only when its test holds (leaf 1).
    auto tree = [](Ert16Node node, std::array<short, 2> whenTrue) {
        Ert16Tree stump{{node}, {}};
        Math::initPaddedInt16Matrix(stump.leaves, 2, 2);
        stump.leaves.at(1, 0) = whenTrue[0];
        stump.leaves.at(1, 1) = whenTrue[1];
        return stump;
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

// A 64-pixel Cartesian patch (the whole face square and its edges, one sample per
// pixel) and a 40-pixel log-polar one around the mean of the five landmarks.
ShapeRegressor motion() {
    MotionRegressor r;
    r.setOpticalFlow(PhaseCorrelationSparseFlow(64, 0.5f, 0.25f));
    r.setCartesianDiameter(3.2f);
    r.setLogPolarDiameter(2.0f);
    r.setLandmarkIndices({0, 1, 2, 3, 4});
    r.setLandmarkWeights({1, 1, 1, 1, 1});
    return r;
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

// The graph network's units over a five-vertex face: corners (±1, ±1, 0) and a nose
// (0, 0, 0.5). Expression units 0 and 1 close the upper corners; the identity unit
// widens the face by a fifth of each vertex's x.
MeshModel faceModel() {
    std::vector<glm::vec3> const neutral{{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {0, 0, 0.5f}};
    Math::AffineTransformBuilder op(3, 15);
    for (std::size_t k = 0; k < neutral.size(); ++k)
        for (int axis = 0; axis < 3; ++axis)
            op.translate()[3 * k + static_cast<std::size_t>(axis)] = neutral[k][axis];
    op.linearPart().at(1, 0) = -0.5f;
    op.linearPart().at(4, 1) = -0.5f;
    for (int k = 0; k < 5; ++k)
        op.linearPart().at(3 * k, 2) = 0.2f * neutral[static_cast<std::size_t>(k)].x;
    MeshTopologyBuilder topology;
    topology.meshFaces() = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    topology.uvs() = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
    topology.partNames() = {String("face")};
    topology.partFacesSeparators() = {0, 12};
    MeshModelBuilder builder(3, 5, 2, 1);
    builder.setOperator(object_cast<Math::AffineTransform>(op.build()));
    builder.setTopology(object_cast<MeshTopology>(topology.build()));
    return object_cast<MeshModel>(builder.build());
}

// Three skull vertices behind the face (5, 6, 7 after its five), closing it from the
// back.
ShapeRegressor skull() {
    std::vector<glm::vec3> const vertices{{0, 1.2f, -1}, {0, -1.2f, -1}, {0, 0, -1.5f}};
    MeshTopologyBuilder topology;
    topology.meshFaces() = {0, 1, 5, 1, 2, 7, 2, 3, 6, 3, 0, 7};
    topology.uvs() = {{0.5f, 1}, {0.5f, 0}, {1, 0.5f}};
    topology.partNames() = {String("skull")};
    topology.partFacesSeparators() = {0, 12};
    std::vector<SimilarityTransform2D<float>> const uvTransforms{{0.5f, 0, 0, 0}, {0.5f, 0, 0.5f, 0}};
    return SkullRegressor(vertices, object_cast<MeshTopology>(topology.build()), uvTransforms, 0, 5,
                          {0.5f, 0.5f, 0.5f});
}

class ModelFolder;

}  // namespace

template <>
struct BV::ObjectFields<ModelFolder> {
    std::string folder;
};

namespace {

using ModelFolderFields = Detail::VirtualObjectFields<ModelFolder>;

// Reads the tool's model files from its folder.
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

// The motion is a similarity about the image origin: shown as its turn and as how far
// it moved the face centre (from where it takes the centre back to), beside how far
// the patch really moved.
void printMotion(ShapeMotionInfo const& motion, Point<float> centre, Point<float> patchMoved) {
    auto [a, b, tx, ty] = motion.motion;
    float det = a * a + b * b;
    Point<float> back{(a * (centre.x - tx) + b * (centre.y - ty)) / det,
                      (-b * (centre.x - tx) + a * (centre.y - ty)) / det};
    std::printf(" motion turn %.2f deg moves (%.2f, %.2f), patch moved (%.2f, %.2f)",
                std::atan2(b, a) * 180 / 3.14159265f, centre.x - back.x, centre.y - back.y, patchMoved.x, patchMoved.y);
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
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
    for (Model const& m : {Model{"landmarks-2d.bin", landmarks2D()}, Model{"motion.bin", motion()},
                           Model{"graph-network.bin", graphNetwork()}, Model{"eyeballs.bin", eyeballs()},
                           Model{"face-model.bin", faceModel()}, Model{"skull.bin", skull()}})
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
    CompiledPipeline pipeline = compiler.compile(context, {"eyes", "skull"}, false);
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
            NnInterpolation decorator = object_cast<NnInterpolation>(NnInterpolationFactory().createOwning(image));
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
                Point<float> was = patchCentre(static_cast<int>(s), std::max(0, n - 1));
                printMotion(ShapeMotionInfo::getOrCreate(sessions[s]), centre, {patch.x - was.x, patch.y - was.y});
                printPose("pose", face.getTransform3D());
                for (int eye = 0; eye < 2; ++eye)
                    if (sessions[s].hasShape(3 + eye))
                        printPose(eye == 0 ? "eye0" : "eye1",
                                  object_cast<RawShape3D>(sessions[s].getShape(3 + eye)).getTransform3D());
                RawShape3D mesh =
                    sessions[s].hasShape(6) ? object_cast<RawShape3D>(sessions[s].getShape(6)) : RawShape3D(None{});
                if (!mesh.isNone()) {
                    glm::vec3 back = mesh.getLandmark3D(mesh.getLandmarkCount() - 1);
                    std::printf(" mesh %d vertices, %zu triangles, back of the skull (%.3f, %.3f, %.3f)",
                                mesh.getLandmarkCount(), mesh.getTopology().getMeshFaces(-1).size() / 3, back.x, back.y,
                                back.z);
                }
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
