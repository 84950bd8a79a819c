/*
 * Produces the face fixtures: the enciphered Candide text, three triangle lists, and the tracking
 * description with its models. The top-level writer runs the steps in order, first those that need
 * geometry alone, then the fit of the landmark models, whose result feeds the fitted pipeline and
 * lends its initial shape to the optional face mesh description. The perspective and mesh models
 * are not fitted but built directly, as a small computation graph and a linear mesh model. The two
 * must agree on units, since the pose of one places the vertices of the other. A failed step
 * throws and leaves the files written before it in place.
 */
#include "tools/face-fixtures/FixtureWriters.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Core/AnyTensor.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/SlicingJoining.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"
#include "tools/face-fixtures/FaceMeshTrackingData.h"
#include "Src/Encryption/Cryptor.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "tools/face-fixtures/FaceLayout.h"

namespace QuorFaceFixtures {

namespace {

// The face pipeline: hints open sessions; the first stage places the initial shape,
// refines the landmarks and drops faces it does not believe; the second refines once more.
constexpr const char* PIPELINE_DESCRIPTION =
    R"(<!-- The face pipeline of the core resources: detector hints open sessions; the
     landmark stage places the initial shape on each face (on a new face's detector
     box, on a followed face's last landmarks), refines the 68 face and 18 iris points
     and drops faces whose confidence falls below the threshold; the eye stage refines
     them once more; the perspective stage places the Candide model in the camera's space
     from the landmarks and the camera; the mesh stages give each face the face mesh model
     at that place (slot 5, in scene units) and attach the neutral face mesh. -->
<DependencyGraph>
	<FaceDetectorStage Name="detector" MaxSessionCount="4" TrackingSession.DstShapeId="0" DependencyGraph.Output="faces"/>
	<TrackingStage Name="landmarks" RegressorPath="face-landmarks.bin" ConfidenceThreshold="0.5"
		TrackingSession.SrcShapeId="0" TrackingSession.DstShapeId="0" DependencyGraph.Output="FaceLandmarks68"
		DependencyGraph.DependsOn="faces"/>
	<TrackingStage Name="eyes" RegressorPath="eye-landmarks.bin" TrackingSession.SrcShapeId="0" TrackingSession.DstShapeId="0"
		DependencyGraph.Output="EyeLandmarks" DependencyGraph.DependsOn="FaceLandmarks68"/>
	<TrackingStage Name="perspective" RegressorPath="candide-perspective.bin" TrackingSession.SrcShapeId="0"
		TrackingSession.DstShapeId="2" DependencyGraph.Output="CandidePerspective" DependencyGraph.DependsOn="EyeLandmarks"/>
	<TrackingStage Name="meshPose" RegressorPath="face-mesh-pose.bin" TrackingSession.SrcShapeId="0" TrackingSession.DstShapeId="5"
		DependencyGraph.Output="faceMeshPose" DependencyGraph.DependsOn="EyeLandmarks"/>
	<ShapeModelSetterStage Name="meshModel" ShapeModel="face-mesh-model.bin" TrackingSession.SrcShapeId="5"
		TrackingSession.DstShapeId="5" DependencyGraph.Output="faceMeshShape" DependencyGraph.DependsOn="faceMeshPose"/>
	<BaseFaceMeshStage Name="baseMesh2" ShapeModel="face-mesh-model.bin" DependencyGraph.Output="FaceMesh_V2"
		DependencyGraph.DependsOn="faceMeshShape"/>
	<BaseFaceMeshStage Name="baseMesh3" ShapeModel="face-mesh-model.bin" DependencyGraph.Output="FaceMesh_V3"
		DependencyGraph.DependsOn="faceMeshShape"/>
</DependencyGraph>
)";

// Replaces an existing file and creates the folders above it. A stream that could not be opened
// stays failed through the write, so the one check at the end covers both cases.
void writeFile(const std::filesystem::path& path, const void* data, std::size_t length) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text.data(), text.size());
}

// Unscrambled: the scrambled form draws a fresh key per file, and fixtures must come out
// byte-identical. Readers take both forms.
void writeModel(const std::filesystem::path& path, const BV::Object& model) {
    // The serializer is handed the full path, so the folder is made first.
    std::filesystem::create_directories(path.parent_path());
    BV::IO::BinaryFormatter formatter;
    formatter.setObfuscate(false);
    if (model.isNone() || !BV::ObjectHelper::serializeObjectToFile(model, BV::String(path.string()), formatter))
        throw std::runtime_error("cannot write the model " + path.string());
}

// One triangle a line, with indices counted from 1 in the text: {0, 36, 17} becomes "1 37 18".
std::string triangleText(const std::vector<std::array<int, 3>>& triangles) {
    std::ostringstream out;
    for (const auto& t : triangles)
        out << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
    return out.str();
}

// Only a bare pointer is passed on, so the product of dims has to equal the number of values;
// nothing here checks it.
BV::CG::AnyTensor floats(std::vector<int> dims, const std::vector<float>& values) {
    return BV::CG::AnyTensor(std::move(dims), values.data());
}

// The regressor as its reader makes it of its payload under `version`: the versions from
// the first that stores the state count on share the newest layout.
BV::NnRegressor withVersion(const BV::NnRegressor& regressor, std::uint16_t version) {
    // Goes through bytes: the regressor is written to memory, its version number is replaced, and
    // the result is read back as a new regressor, so the reader itself applies whatever that
    // version means.
    BV::IO::MemoryStream written;
    BV::IO::BinaryFormatter writer;
    regressor.onSerialized(written, writer);
    std::string payload(reinterpret_cast<const char*>(written.data()), written.size());
    // The payload begins with the version in two bytes, low byte first, so 0x0102 is stored as 02
    // 01. The rest stays as written, which is why the version asked for must share its layout.
    payload[0] = static_cast<char>(version & 0xff);
    payload[1] = static_cast<char>(version >> 8);
    BV::IO::MemoryStream stream(payload.data(), static_cast<int>(payload.size()));
    BV::IO::BinaryFormatter reader;
    BV::NnRegressor read;
    // A reader can report failure by its result or through the formatter's error state, so both
    // are checked.
    if (!read.onDeserialized(stream, reader) || reader.hasLastError())
        throw std::runtime_error("the graph network does not read back under its version");
    return read;
}

}  // namespace

// Places the face so that a pinhole camera sees it at the landmarks' mean. If DEPTH were 0.01, a
// mean of (400, 300), a principal point of (320, 240) and a focal length of 800 would give the
// place (0.8, 0.6, 8), which projects to 800 * 0.8 / 8 = 80 pixels right of the principal point,
// back on the mean. The unit factor scales all three coordinates alike, so it changes the units of
// the place but not where it projects.
BV::Object perspectiveCandideRegressor(float unitsPerCandideUnit) {
    using namespace BV;
    constexpr int POINTS = static_cast<int>(FaceLayoutConstants::TRACKED_LANDMARKS);
    const float DEPTH = PerspectiveFitConstants::DEPTH_PER_FOCAL * unitsPerCandideUnit;
    CG::Graph graph;
    CG::Placeholder landmarks = graph.placeholder({POINTS, 2}, CG::TypeCodes::FLOAT);
    CG::Placeholder focal = graph.placeholder({}, CG::TypeCodes::FLOAT);
    CG::Placeholder principal = graph.placeholder({2}, CG::TypeCodes::FLOAT);
    std::vector<CG::Placeholder> inputs{landmarks, focal, principal};
    // The face's centre off the principal point and the focal length, both in the face's
    // own units, scaled by one depth: a pinhole camera's view of a face of fixed size.
    const std::vector<float> mean(static_cast<std::size_t>(POINTS), DEPTH / static_cast<float>(POINTS));
    // Each weight is DEPTH / 86, so this product is the mean landmark already multiplied by DEPTH;
    // that is why the principal point is multiplied by DEPTH before the subtraction.
    CG::Node centre = CG::reshape(CG::dot(graph.constant(floats({1, POINTS}, mean)), landmarks), {2});
    CG::Node offset = centre - principal * graph.constant(floats({2}, {DEPTH, DEPTH}));
    // The scalar focal length becomes a vector of one element so that it can be joined to the two
    // offsets.
    CG::Node depth = CG::reshape(focal, {1}) * graph.constant(floats({1}, {DEPTH}));
    // Only the third output depends on the inputs. The rotation is a constant identity, so a
    // turned head moves the place but is not itself turned.
    std::vector<CG::Node> outputs{graph.constant(floats({1, 3}, {0, 0, 0})),
                                  graph.constant(floats({9}, {1, 0, 0, 0, 1, 0, 0, 0, 1})),
                                  CG::concat({offset, depth}, 0)};
    NnRegressor regressor(graph, 0, inputs, outputs, CG::Node(), CG::Node(), 2, 1);
    // A rotation matrix in the y-down, z-forward frame of the picture.
    return withVersion(regressor, NnRegressorVersions::LAST_FLIPPED);
}

// Builds a linear model: the translation holds the neutral vertices, flattened as x, y, z per
// vertex, and each column of the linear part holds what one expression adds. The y of vertex 10 is
// row 31 in both.
BV::Object faceMeshModel() {
    using namespace BV;
    const FaceModel& face = QuorFaceFixtures::faceModel();
    const int vertices = static_cast<int>(face.vertices.size());
    // The number of columns follows the expression names, and action units are looked up by the
    // same index, so the face needs at least as many action units as there are names.
    const int units = static_cast<int>(FaceMeshConstants::EXPRESSION_NAMES.size());
    Math::AffineTransformBuilder op(units, 3 * vertices);
    // Starting at 0 gives the true extent only while the face reaches to both sides of the origin
    // on both axes.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // In scene units, as its pose: the face's own mesh then covers the face it is placed on.
    constexpr float UNITS = PerspectiveFitConstants::SCENE_UNITS_PER_CANDIDE_UNIT;
    for (int v = 0; v < vertices; ++v) {
        const glm::vec3& p = face.vertices[static_cast<std::size_t>(v)];
        for (int c = 0; c < 3; ++c)
            op.translate()[static_cast<std::size_t>(3 * v + c)] = UNITS * p[c];
        // Extents are taken in the face's own units, as are the texture coordinates computed from
        // them, so the scene scale plays no part there.
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Each expression unit is one of the face's action units.
    for (int u = 0; u < units; ++u)
        for (const auto& [vertex, move] : face.actionUnits[static_cast<std::size_t>(u)].moves)
            for (int c = 0; c < 3; ++c)
                op.linearPart().at(3 * vertex + c, u) = UNITS * move[c];
    // Faces form one flat list, three vertex indices to a plane, in the planes' own winding.
    MeshTopologyBuilder topology;
    for (const auto& plane : face.planes)
        topology.meshFaces().insert(topology.meshFaces().end(), plane.begin(), plane.end());
    // Texture coordinates from the front view, v down.
    for (const glm::vec3& p : face.vertices)
        topology.uvs().push_back({(p.x - minX) / (maxX - minX), (maxY - p.y) / (maxY - minY)});
    // The whole synthetic face is the mesh's "Face" part, the part face mesh users draw by default.
    topology.partNames() = {String("Face")};
    // Counted in indices, not in triangles: 200 planes would end the part at 600.
    topology.partFacesSeparators() = {0, static_cast<int>(topology.meshFaces().size())};
    MeshModelBuilder builder(3, vertices, units, 0);
    builder.setOperator(object_cast<Math::AffineTransform>(op.build()));
    builder.setTopology(object_cast<MeshTopology>(topology.build()));
    std::vector<String> names;
    for (const char* name : FaceMeshConstants::EXPRESSION_NAMES)
        names.emplace_back(name);
    // Names pair with the columns by position, so their order must stay that of the action units
    // used above.
    builder.setExpressionNames(std::move(names));
    return builder.build();
}

// Enciphers the model's text in memory and writes it in one piece.
void writeCandide(const std::string& path) {
    std::string text = candideText(faceModel());
    std::vector<unsigned char> plain(text.begin(), text.end());
    // The enciphered data can be longer than the text, so the buffer takes the aligned size, while
    // the file gets only the length the cipher reports.
    std::vector<unsigned char> cipher(BV::Cryptor::alignSize(plain.size(), BV::Cryptor::encrypt));
    const unsigned long length = BV::Cryptor::encryptData(plain.data(), cipher.data(), plain.size());
    if (length == 0)
        throw std::runtime_error("cannot encipher the Candide model");
    writeFile(path, cipher.data(), length);
}

// Triangulates the canonical face once and derives three lists from it: the whole, the whole
// without the mouth opening, and the band along the outline.
void writeTriangulations(const std::string& folder) {
    // The 75-point layout: the canonical markup with the forehead points the landmark
    // set computes for it.
    constexpr float SIDE = 1000.0f;
    // Interleaved x and y. The unit box goes to x from 100 to 900 and y from 300 to 900, so (0.5,
    // 1) lands at (500, 900) and there is room above the brows for the forehead.
    std::vector<float> coordinates;
    for (const glm::vec2& p : canonicalFacePoints()) {
        coordinates.push_back(100.0f + 0.8f * SIDE * p.x);
        coordinates.push_back(300.0f + 0.6f * SIDE * p.y);
    }
    const BV::Landmarks set(coordinates, BV::NonrigidModelData{},
                            BV::Size<int>{static_cast<int>(SIDE), static_cast<int>(SIDE)});
    const std::vector<glm::vec2>& points = set.points;
    // The index tests below rely on this layout, so a different number of points stops the run.
    if (points.size() != BV::LandmarkConstants::BASE_POINTS)
        throw std::runtime_error("unexpected landmark layout");

    // Subdiv2D rejects points outside its rectangle, so it reaches well beyond the picture on each
    // side.
    cv::Subdiv2D subdiv(cv::Rect(-2000, -2000, 6000, 6000));
    // Maps a position back to its index, since the triangle list holds coordinates only. The exact
    // float comparison works because Subdiv2D returns the coordinates it was given. Two points at
    // one position would share an entry, and the later index would win.
    std::map<std::pair<float, float>, int> byPoint;
    for (std::size_t i = 0; i < points.size(); ++i) {
        subdiv.insert(cv::Point2f(points[i].x, points[i].y));
        byPoint[{points[i].x, points[i].y}] = static_cast<int>(i);
    }
    std::vector<cv::Vec6f> found;
    subdiv.getTriangleList(found);
    std::vector<std::array<int, 3>> triangles;
    // A corner that is not in the map belongs to the helper points Subdiv2D puts around its
    // rectangle; such a triangle is not part of the face and is dropped.
    for (const cv::Vec6f& t : found) {
        std::array<int, 3> corners{};
        bool inside = true;
        for (int c = 0; c < 3 && inside; ++c) {
            auto at = byPoint.find({t[2 * c], t[2 * c + 1]});
            inside = at != byPoint.end();
            if (inside)
                corners[static_cast<std::size_t>(c)] = at->second;
        }
        if (inside)
            triangles.push_back(corners);
    }
    // Sorted by corner indices, so the files do not depend on the order in which the subdivision
    // walks its edges.
    std::sort(triangles.begin(), triangles.end());

    // Points 60 to 67 are the inner lip contour of the 68-point markup, in order around the
    // opening.
    std::vector<cv::Point2f> mouth;
    for (int i = 60; i <= 67; ++i)
        mouth.emplace_back(points[static_cast<std::size_t>(i)].x, points[static_cast<std::size_t>(i)].y);
    // True for the jaw line, 0 to 16, and for the points that follow the face markup, which are
    // the forehead's.
    auto outline = [](int i) { return i <= 16 || i >= static_cast<int>(BV::LandmarkConstants::FACE_POINTS); };
    std::vector<std::array<int, 3>> withoutMouth, border;
    for (const auto& t : triangles) {
        glm::vec2 c = (points[static_cast<std::size_t>(t[0])] + points[static_cast<std::size_t>(t[1])] +
                       points[static_cast<std::size_t>(t[2])]) /
                      3.0f;
        // Judged by the centroid. The test gives a negative result only outside the polygon, so a
        // centroid exactly on the lip contour counts as mouth and is left out.
        if (cv::pointPolygonTest(mouth, cv::Point2f(c.x, c.y), false) < 0)
            withoutMouth.push_back(t);
        // Two outline corners are enough: 0, 1, 36 is kept, while 1, 36, 41 has only one and is
        // not.
        if (static_cast<int>(outline(t[0])) + static_cast<int>(outline(t[1])) + static_cast<int>(outline(t[2])) >= 2)
            border.push_back(t);
    }
    const std::filesystem::path root(folder);
    // The names are paths from the core resources, while the folder given is already the one that
    // holds the lists, so only the file name is appended.
    writeText(root / std::filesystem::path(FixtureNames::TRIANGULATION).filename(), triangleText(withoutMouth));
    writeText(root / std::filesystem::path(FixtureNames::TRIANGULATION_WITH_MOUTH).filename(), triangleText(triangles));
    writeText(root / std::filesystem::path(FixtureNames::BORDER_TRIANGULATION).filename(), triangleText(border));
}

// The file names used here have to match those spelled out in the pipeline description, which
// finds its models by them.
void writeTrackingData(const std::string& folder, const LandmarkModels& models) {
    const std::filesystem::path root(folder);
    writeText(root / FixtureNames::PIPELINE, PIPELINE_DESCRIPTION);
    writeModel(root / FixtureNames::FACE_LANDMARKS_MODEL, faceLandmarksRegressor(models));
    writeModel(root / FixtureNames::EYE_LANDMARKS_MODEL, eyeLandmarksRegressor(models));
    writeModel(root / FixtureNames::PERSPECTIVE_CANDIDE_MODEL, perspectiveCandideRegressor(1.0f));
    // The same graph as above in scene units. The mesh model written next is scaled by the same
    // constant, so pose and mesh fit together.
    writeModel(root / FixtureNames::FACE_MESH_POSE_MODEL,
               perspectiveCandideRegressor(PerspectiveFitConstants::SCENE_UNITS_PER_CANDIDE_UNIT));
    writeModel(root / FixtureNames::FACE_MESH_MODEL, faceMeshModel());
}

// Takes the core resources' folder; the triangle lists and the tracking data go to subfolders
// given by the fixture names.
void writeFaceFixtures(const std::string& coreResources, const FitSettings& settings) {
    const std::filesystem::path root(coreResources);
    writeCandide((root / FixtureNames::CANDIDE).string());
    writeTriangulations((root / std::filesystem::path(FixtureNames::TRIANGULATION).parent_path()).string());
    // Fitted once for both descriptions. The settings matter only from here on; the files above do
    // not depend on them.
    const LandmarkModels models = fitLandmarkModels(settings);
    writeTrackingData((root / FixtureNames::TRACKING_DATA).string(), models);
    // The face mesh description needs the core resources' landmark table (linked in from the
    // sources); a bare folder, as tests make, gets the fitted description alone.
    if (std::filesystem::exists(root / FaceMeshNames::LANDMARK_MAP))
        writeFaceMeshTrackingData((root / FixtureNames::TRACKING_DATA).string(), coreResources, models.initialShape);
}

}  // namespace QuorFaceFixtures
