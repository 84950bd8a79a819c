/*
 * Writes the second tracking description and two of the model files it names: a landmark regressor
 * set up over the trained mesh and iris networks, and a cascade with nothing added to it for the
 * eye stage. The landmark table is read and turned into the regressor first, so a missing or
 * malformed table throws before the tracking folder is touched. The pose, perspective and mesh
 * models the description also names are not written here; the writer of the fitted pipeline puts
 * them in the same folder.
 */
#include "tools/face-fixtures/FaceMeshTrackingData.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/CoordinateLandmarks.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace QuorFaceFixtures {

namespace {

// Used twice, as the mesh network's point count and as the count given to the table's parser, so
// the two cannot drift apart.
constexpr int MESH_POINTS = 468;
constexpr int MESH_SIDE = 192;
constexpr int IRIS_POINTS = 76;  // 71 eye contour points, then the iris's centre and four around
constexpr int IRIS_SIDE = 64;
// The mesh's outer and inner corners of the picture-left eye, then of the picture-right one.
const std::vector<std::int32_t> EYE_CORNERS{33, 133, 263, 362};

// The two RegressorPath names for landmarks and eyes repeat LANDMARKS_MODEL and EYES_MODEL by
// hand, so a rename has to be made in both places. Order comes from DependsOn: eyes waits for
// FaceLandmarks68, perspective and meshPose both wait for EyeLandmarks, and both base meshes wait
// for faceMeshShape.
constexpr const char* DESCRIPTION =
    R"(<!-- The face pipeline over the trained face mesh and iris networks of the models
     folder: the landmark stage cuts a patch around each face (a new face's detector box,
     a followed face's last landmarks), runs the face mesh network on it, takes the 68
     markup points out of the mesh by the core resources' table and rings each iris by the
     iris network (or takes mesh and irises from the attention face mesh, one network, when
     the models folder holds it), and drops faces whose mesh score falls below the threshold;
     the perspective and mesh stages are those of the fitted description. -->
<DependencyGraph>
	<FaceDetectorStage Name="detector" MaxSessionCount="4" TrackingSession.DstShapeId="0" DependencyGraph.Output="faces"/>
	<TrackingStage Name="landmarks" RegressorPath="face-mesh-landmarks.bin" ConfidenceThreshold="0.5"
		TrackingSession.SrcShapeId="0" TrackingSession.DstShapeId="0" DependencyGraph.Output="FaceLandmarks68"
		DependencyGraph.DependsOn="faces"/>
	<TrackingStage Name="eyes" RegressorPath="face-mesh-eyes.bin" TrackingSession.SrcShapeId="0" TrackingSession.DstShapeId="0"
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

// Creates no folder, so the caller has to do that first. An empty object and a failed write end in
// the same exception.
void writeModel(const std::filesystem::path& path, const BV::Object& model) {
    BV::IO::BinaryFormatter formatter;
    // Plain form, because a scrambled file would differ from run to run.
    formatter.setObfuscate(false);
    if (model.isNone() || !BV::ObjectHelper::serializeObjectToFile(model, BV::String(path.string()), formatter))
        throw std::runtime_error("cannot write the model " + path.string());
}

}  // namespace

// Lets the parser's std::invalid_argument through for a bad table; the text alone has no file name
// to report, so the caller adds it.
BV::FaceMeshRegressor faceMeshLandmarksRegressor(const BV::Shape2D& meanShape, const std::string& mapText) {
    BV::FaceMeshRegressor regressor;
    regressor.setMeshNetwork(
        {BV::FaceMeshTrackingFiles::MESH_NETWORK, MESH_SIDE, "input_1", "output_mesh", "output_faceflag", MESH_POINTS});
    regressor.setIrisNetwork(
        {BV::FaceMeshTrackingFiles::IRIS_NETWORK, IRIS_SIDE, "input_1", "Identity", "", IRIS_POINTS});
    regressor.setLandmarkMap(BV::Detail::parseMeshLandmarkMap(mapText, MESH_POINTS));
    regressor.setEyeCorners(EYE_CORNERS);
    regressor.setMeanShape(meanShape);
    // The patch over the mesh one and a half times its extent, as the network was trained;
    // the frontal cascade's box already frames the face, so it grows by a tenth.
    regressor.setScaleFactor(1.5f);
    // With these factors a mesh 200 pixels across gets a patch of 300, and a detector box of 200
    // gets one of 220.
    regressor.setBoxScaleFactor(1.1f);
    regressor.setEyeScaleFactor(2.3f);
    // One network for the mesh and both irises when set-up converted it.
    regressor.setAttentionMeshPreferred(true);
    return regressor;
}

void writeFaceMeshTrackingData(const std::string& folder, const std::string& coreResources,
                               const BV::Shape2D& meanShape) {
    const std::filesystem::path root(folder);
    const std::string mapPath = coreResources + "/" + FaceMeshNames::LANDMARK_MAP;
    // Binary mode hands the parser the table's bytes as they are, with no line end conversion on
    // any platform.
    std::ifstream in(mapPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the face mesh landmark table " + mapPath);
    // Braces on purpose: with parentheses this line would parse as the declaration of a function.
    const std::string mapText{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    BV::FaceMeshRegressor regressor;
    // Only a bad table is translated here, with its path put in front; other exceptions pass
    // through unchanged.
    try {
        regressor = faceMeshLandmarksRegressor(meanShape, mapText);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(mapPath + ": " + e.what());
    }
    // Has to precede the three writes below, none of which creates the folder.
    std::filesystem::create_directories(root);
    std::ofstream(root / FaceMeshNames::PIPELINE, std::ios::binary) << DESCRIPTION;
    writeModel(root / FaceMeshNames::LANDMARKS_MODEL, regressor);
    // The iris points already come out of the landmark regressor, yet the description still names
    // a model for the eye stage, so this file has to exist.
    writeModel(root / FaceMeshNames::EYES_MODEL, BV::CascadeRegressor());
}

}  // namespace QuorFaceFixtures
