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
constexpr float DEFAULT_MAX_Z = 65535.0f;
constexpr float DEFAULT_TARGET_PIX_MOVEMENT = 20.0f;
constexpr float DEFAULT_FOCUS_REGION_FRACTION = 0.4f;
constexpr float MIN_FOCUS_REGION_FRACTION = 0.1f;
constexpr float MAX_FOCUS_REGION_FRACTION = 1.0f;
constexpr int EXPERIMENT_PATH = 1;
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

    // Wraps the host record's slots (no pixel copy) into the frame record and
    // takes its camera values. A missing record, or a slot with a negative
    // size or stride, leaves the images absent (DEBUG1 line); a stride shorter
    // than a row throws OpenCV's error.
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
    // Mesh two appended to mesh one, its face indices moved past mesh one's
    // vertices.
    static void AddMeshes(const MeshPointArray& vertices1, const MeshTexCoordArray& texCoords1,
                          const MeshPointArray& aux1, const MeshFaceArray& faces1, const MeshPointArray& vertices2,
                          const MeshTexCoordArray& texCoords2, const MeshPointArray& aux2, const MeshFaceArray& faces2,
                          MeshPointArray& vertices, MeshTexCoordArray& texCoords, MeshPointArray& aux,
                          MeshFaceArray& faces);
    // Pivot distance (cm) and rotation angle (radians) from the focus square.
    void ComputeRotParameters(const cv::Mat& a);

    // --- triangulation ---
    // Mesh arrays go front mesh first, each as vertices, auxiliary vectors,
    // texture coordinates, faces. `gradient`, the three maps after it and the
    // flag are passed along and never read; the arrays must be empty on entry.
    void ComputeMesh(const cv::Mat& disparity, const cv::Mat& zeroCross, const cv::Mat& gradient,
                     const cv::Mat& unused1, const cv::Mat& unused2, const cv::Mat& unused3,
                     MeshPointArray& frontVertices, MeshPointArray& frontVertexAux, MeshTexCoordArray& frontTexCoords,
                     MeshFaceArray& frontFaces, MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                     MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces, bool unused);
    // Four quadrants on four threads, joined in order A, B, C, D; `extra` is
    // never read.
    void QuadTreeTriangulation(const cv::Mat& disparity, const cv::Mat& zeroCross, const cv::Mat& gradient,
                               const cv::Mat& extra, MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                               MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces,
                               MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                               MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces);
    // One level of the quad tree over `cell`, with the integral images of the
    // disparity's morphological gradient; a quadrant (depth 0) split into
    // four is welded once its children are done.
    void triangulateQuad(int depth, const cv::Rect& cell, const cv::Mat& sum, const cv::Mat& sqsum,
                         const cv::Mat& disparity, const cv::Mat& zeroCross, const cv::Mat& gradient,
                         const cv::Mat& extra, MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                         MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces, MeshPointArray& backVertices,
                         MeshPointArray& backVertexAux, MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces);
    // The exact (marching-squares) triangulation of one unit cell, which
    // tears the front mesh where the disparity jumps and walls the tear. Of
    // the five maps only the disparity and the zero-crossing map are read.
    static void AccurateTriangulation(const cv::Rect& cell, const cv::Mat& sqsum, const cv::Mat& disparity,
                                      const cv::Mat& zeroCross, const cv::Mat& gradient, const cv::Mat& extra,
                                      MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                                      MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces,
                                      MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                                      MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces);

    // --- welding, derivatives, sampling, contours ---
    // Welds vertices sharing position, disparity (1/16 steps) and wall flag;
    // drops unused vertices and collapsed faces.
    void OptimizeMesh(MeshPointArray& vertices, MeshPointArray& aux, MeshTexCoordArray& texCoords,
                      MeshFaceArray& faces) const;
    static void OptimizeMesh(MeshPointArray& vertices, MeshPointArray& aux, MeshTexCoordArray& texCoords,
                             MeshFaceArray& faces, std::size_t sizeHint);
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

    // Parameters (ids 35-38 and DevModeEnable).
    float meshMaxZ = MeshProducer::DEFAULT_MAX_Z;
    float meshTargetPixMovement = MeshProducer::DEFAULT_TARGET_PIX_MOVEMENT;
    float focusRegionFractionX = MeshProducer::DEFAULT_FOCUS_REGION_FRACTION;
    float focusRegionFractionY = MeshProducer::DEFAULT_FOCUS_REGION_FRACTION;  // reported in the log only
    float meshExperimentNumber = 0.0f;                                         // an integer stored as a float
    float devModeEnable = 0.0f;                                                // stored only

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
    // The meshes of the frame: front and back of the left view, then of the
    // right view (empty while rightMeshEnable is 0).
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

private:
    ORVCommonStereoData& data() const;
};

// The vertex of back-mesh face `face` to put into a strip: `vertex` itself
// the first time, afterwards a copy appended to the back mesh, which the face
// then uses in place of `vertex`.
int useStripVertex(std::vector<bool>& used, ORV_Mesh_Producer_Module& module, int face, int vertex);

}  // namespace ORV_STEREO
