#pragma once
// The face mesh with attention (MediaPipe's mesh that refines its own eyes, irises and
// lips) run as four engine networks: a backbone gives the 468-point mesh, the face flag
// and a feature map; for each region (lips, picture-left eye, picture-right eye) a
// spatial transformer cut out of the mesh samples a 16x16 window of that map, a small
// head places the region's points in the window, and the window's affine maps them back.
// The transformer repeats the graph's own arithmetic with the constants the conversion
// read out of the model (tools/convert-models.sh writes them beside the networks).
//
// Coordinates: every point is in the 192x192 input's pixels as the network gives them,
// the same convention as the plain face mesh's output: pixel u's centre at u + 0.5, so
// CoordinateLandmarks' decodeCoordinatePoints reads them unchanged (z, mesh only, is the
// mesh's depth in the same scale).
// Eyes: "left" and "right" are the picture's, not the person's: the left eye is the one
// nearer x = 0 in an upright, unmirrored patch (the person's right eye; mesh points 33 and
// 133 are its corners).
//
// One instance runs one patch at a time (not thread-safe); it keeps its buffers and the
// networks' instances between calls.

#include <memory>
#include <string>
#include <vector>

namespace BV {

namespace AttentionFaceMeshConstants {
inline constexpr int INPUT_SIDE = 192;
inline constexpr int INPUT_CHANNELS = 3;  // RGB in [0, 1]
inline constexpr int MESH_POINTS = 468;
inline constexpr int LIPS_POINTS = 80;
inline constexpr int EYE_POINTS = 71;  // contour and brow
inline constexpr int IRIS_POINTS = 5;  // centre first
}  // namespace AttentionFaceMeshConstants

// The files inside the models folder (set-up converts them there).
namespace AttentionFaceMeshFiles {
inline constexpr const char* BACKBONE = "engine/facemesh-attention-backbone.dnn";
inline constexpr const char* LIPS = "engine/facemesh-attention-lips.dnn";
inline constexpr const char* LEFT_EYE = "engine/facemesh-attention-left-eye.dnn";
inline constexpr const char* RIGHT_EYE = "engine/facemesh-attention-right-eye.dnn";
inline constexpr const char* CONSTANTS = "engine/facemesh-attention.json";
inline constexpr const char* ALL[] = {BACKBONE, LIPS, LEFT_EYE, RIGHT_EYE, CONSTANTS};
}  // namespace AttentionFaceMeshFiles

struct AttentionFaceMeshResult {
    std::vector<float> mesh;       // MESH_POINTS x (x, y, z)
    std::vector<float> lips;       // LIPS_POINTS x (x, y)
    std::vector<float> leftEye;    // EYE_POINTS x (x, y), picture-left eye
    std::vector<float> rightEye;   // EYE_POINTS x (x, y), picture-right eye
    std::vector<float> leftIris;   // IRIS_POINTS x (x, y)
    std::vector<float> rightIris;  // IRIS_POINTS x (x, y)
    float faceScore = 0;           // sigmoid of the face flag
};

class AttentionFaceMesh {
public:
    // Loads the four networks and the constants from `modelsFolder` (with or without a
    // trailing "/"). Throws std::runtime_error naming the file when one is missing,
    // unreadable or damaged.
    explicit AttentionFaceMesh(std::string const& modelsFolder);
    ~AttentionFaceMesh();
    AttentionFaceMesh(AttentionFaceMesh const&) = delete;
    AttentionFaceMesh& operator=(AttentionFaceMesh const&) = delete;

    // One patch: INPUT_SIDE x INPUT_SIDE x INPUT_CHANNELS floats, rows top down, RGB
    // interleaved, in [0, 1]. Fills `result` (its vectors keep their storage between
    // calls).
    void run(float const* patch, AttentionFaceMeshResult& result);

    // The mesh points that each region's points refine, in the region's order (the model's
    // own tables): a refined point takes the place of that mesh point.
    std::vector<int> const& lipsIndices() const;
    std::vector<int> const& leftEyeIndices() const;
    std::vector<int> const& rightEyeIndices() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
