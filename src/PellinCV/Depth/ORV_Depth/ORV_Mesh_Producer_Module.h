#pragma once
// The mesh producer ("ORV_Mesh_Producer"): one rectified colour image and its
// disparity become a 3-D photo: a front mesh of the visible surface, a back
// mesh of walls along the depth tears, a back texture for those walls, and
// the display's pivot distance and rotation angle. Everything it makes is
// left in the frame record's mesh fields.
//
// Frame order: inputs from the host record (when enabled), preprocessing of
// the disparity (ORVMeshOutputs.cpp), quad-tree triangulation on four
// threads (ORVMeshTriangulation.cpp), back texture and strips
// (ORVMeshBackTexture.cpp), world coordinates and export, rotation.

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORV_Depth/ORVMeshBuffers.h"

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace MeshProducer {
// Slots of the module's parameter block.
constexpr int PARAM_MAX_Z = 0;
constexpr int PARAM_TARGET_PIX_MOVEMENT = 1;
constexpr int PARAM_FOCUS_REGION_FRACTION = 2;
constexpr int PARAM_EXPERIMENT_NUMBER = 3;
constexpr int PARAM_DEV_MODE = 4;
constexpr int PARAM_FOCUS_REGION_FRACTION_Y = 5;

constexpr float DEFAULT_MAX_Z = 65535.0f;
constexpr float DEFAULT_TARGET_PIX_MOVEMENT = 20.0f;
constexpr float DEFAULT_FOCUS_REGION_FRACTION = 0.4f;
constexpr float MIN_FOCUS_REGION_FRACTION = 0.1f;
constexpr float MAX_FOCUS_REGION_FRACTION = 1.0f;
constexpr int EXPERIMENT_PATH = 1;
// Host images wider or taller than this are refused (left absent).
constexpr int MAX_INPUT_SIDE = 1 << 14;
// The disparity map is this many times smaller than the colour input.
constexpr int DISPARITY_SCALE = 4;
}  // namespace MeshProducer

class ORV_Mesh_Producer_Module : public ORVModule {
public:
    ORV_Mesh_Producer_Module(std::string name, bool setInputsEnable, bool hasPath = false,
                             const std::string& path = std::string());

    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, MeshMaxZ, MeshTargetPixMovement, SetFocusRegionFraction
    // (clamped to [0.1, 1]) and MeshExperimentNumber (truncated); false for
    // any other id, which changes nothing.
    bool SetParam(int id, const void* value) override;

    bool manualInput() const { return setInputsEnable; }
    float meshMaxZ() const { return m_params[MeshProducer::PARAM_MAX_Z]; }
    float meshTargetPixMovement() const { return m_params[MeshProducer::PARAM_TARGET_PIX_MOVEMENT]; }
    float focusRegionFractionX() const { return m_params[MeshProducer::PARAM_FOCUS_REGION_FRACTION]; }
    float focusRegionFractionY() const { return m_params[MeshProducer::PARAM_FOCUS_REGION_FRACTION_Y]; }
    float meshExperimentNumber() const { return m_params[MeshProducer::PARAM_EXPERIMENT_NUMBER]; }

    // Wraps the host record's slots (no pixel copy) into the frame record and
    // takes its camera values. A missing record, or a slot whose sizes or
    // stride are implausible, leaves the images absent (DEBUG1 line).
    bool SetInputs();
    // Empties the module's meshes and the record's mesh outputs (capacity
    // kept); the back texture and the rotation values stay.
    void ClearMeshData();
    // Bilinear upsampling to the guide's size, disparities scaled with the
    // width, three guided passes, negatives to 0.
    bool DisparityUpscale(const cv::Mat& low, cv::Mat& destination, cv::Mat& guide);

    // --- preprocessing, outputs and rotation ---
    // A: smoothed |disparity|; B: filtered Laplacian (its sign marks depth
    // edges); C: gradient magnitude. Float images of the disparity's size.
    void PreprocessImgs(cv::Mat& a, cv::Mat& b, cv::Mat& c, bool leftView);
    // (column, row, disparity) to centimetres in a camera frame (y up,
    // looking along -z); the auxiliary third component gets the depth.
    void transformVerticesToXYZ(MeshPointArray& vertices, MeshPointArray& aux, int scale) const;
    void PrepareOutputs();
    // Mesh one, then mesh two appended with its face indices shifted, into the result.
    static void AddMeshes(const MeshPointArray& vertices1, const MeshTexCoordArray& texCoords1,
                          const MeshPointArray& aux1, const MeshFaceArray& faces1, const MeshPointArray& vertices2,
                          const MeshTexCoordArray& texCoords2, const MeshPointArray& aux2, const MeshFaceArray& faces2,
                          MeshPointArray& vertices, MeshTexCoordArray& texCoords, MeshPointArray& aux,
                          MeshFaceArray& faces);
    // Pivot distance (cm) and rotation angle (radians) from the focus square.
    void ComputeRotParameters(const cv::Mat& a);

    // --- triangulation ---
    // `gradient`, the three further images and the flag are passed along and never
    // read; the eight arrays (front mesh, then back mesh) must be empty on entry.
    void ComputeMesh(const cv::Mat& disparity, const cv::Mat& zeroCross, const cv::Mat& gradient,
                     const cv::Mat& unusedA, const cv::Mat& unusedB, const cv::Mat& unusedC,
                     MeshPointArray& frontVertices, MeshPointArray& frontVertexAux, MeshTexCoordArray& frontTexCoords,
                     MeshFaceArray& frontFaces, MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                     MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces, bool unusedFlag);
    // `extra` (ComputeMesh passes an empty image) is never read.
    void QuadTreeTriangulation(const cv::Mat& disparity, const cv::Mat& zeroCross, const cv::Mat& gradient,
                               const cv::Mat& extra, MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                               MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces,
                               MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                               MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces);
    // The exact (marching-squares) triangulation of one unit cell, which
    // tears the front mesh where the disparity jumps and walls the tear.
    // Of the five images only the second (the disparity) and the third (the
    // zero-crossing map) are read.
    static void AccurateTriangulation(const cv::Rect& cell, const cv::Mat& unusedA, const cv::Mat& disparity,
                                      const cv::Mat& zeroCross, const cv::Mat& unusedB, const cv::Mat& unusedC,
                                      MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                                      MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces,
                                      MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                                      MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces);

    // --- welding, derivatives, sampling, contours ---
    // Welds vertices sharing position, disparity (1/16 steps) and wall flag;
    // drops unused vertices and collapsed faces.
    void OptimizeMesh(MeshPointArray& vertices, MeshPointArray& aux, MeshTexCoordArray& texCoords,
                      MeshFaceArray& faces) const;
    // `laplacian` and `gradient` must be float images of the source's size.
    static void ComputeZCrossDerivs(const cv::Mat& source, int kernelSize, float scale, cv::Mat& laplacian,
                                    cv::Mat& gradient);
    // A border mode that maps every index inside (not BORDER_CONSTANT).
    static cv::Vec3b sampleBilinearColor(const cv::Mat& image, float x, float y, int borderType);
    static void ComputeContours(const MeshFaceArray& faces, const MeshPointArray& aux, const MeshPointArray& vertices,
                                std::vector<std::vector<int>>& contours);

    // --- back texture ---
    void CreateBackTexture(cv::Mat& texture, bool unused);
    void CreateVertexStrips(std::vector<std::vector<int>>& strips);

    // Fixed settings (no parameter id).
    float worldCoordinatesEnable = 1.0f;
    float rightMeshEnable = 0.0f;
    float separateOutputsEnable = 1.0f;
    float gradientSubtractionEnable = 1.0f;
    float optimizeMeshEnable = 1.0f;

    int level = 0;
    bool setInputsEnable;
    cv::Mat leftImage, rightImage;
    cv::Mat backTexture;
    // The meshes of the frame: front and back of the left view, and of the right view
    // (empty while rightMeshEnable is 0).
    MeshPointArray frontVertices;
    MeshTexCoordArray frontTexCoords;
    MeshPointArray frontVertexAux;
    MeshFaceArray frontFaces;
    MeshPointArray backVertices;
    MeshTexCoordArray backTexCoords;
    MeshPointArray backVertexAux;
    MeshFaceArray backFaces;
    MeshPointArray rightFrontVertices;
    MeshTexCoordArray rightFrontTexCoords;
    MeshPointArray rightFrontVertexAux;
    MeshFaceArray rightFrontFaces;
    MeshPointArray rightBackVertices;
    MeshTexCoordArray rightBackTexCoords;
    MeshPointArray rightBackVertexAux;
    MeshFaceArray rightBackFaces;

    ORVMeshRef frontMesh() { return {frontVertices, frontVertexAux, frontTexCoords, frontFaces}; }
    ORVMeshRef backMesh() { return {backVertices, backVertexAux, backTexCoords, backFaces}; }
    ORVMeshRef rightFrontMesh() {
        return {rightFrontVertices, rightFrontVertexAux, rightFrontTexCoords, rightFrontFaces};
    }
    ORVMeshRef rightBackMesh() { return {rightBackVertices, rightBackVertexAux, rightBackTexCoords, rightBackFaces}; }

private:
    ORVCommonStereoData& data() const;
    int useStripVertex(std::vector<bool>& used, int face, int vertex);
};

}  // namespace ORV_STEREO
