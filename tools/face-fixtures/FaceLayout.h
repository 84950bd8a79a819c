#pragma once
// The synthetic face the fixtures are made of: a Candide-3 model of 115 vertices on a
// face-like surface (the common 68-point markup and two iris rings among them, the rest
// filling forehead and cheeks), its planes, action and shape units, outline and skin
// planes, and which vertex carries each of the 86 tracked landmarks. Vertex numbering
// follows the Candide-3 habit: 0 the top of the forehead, 10 the chin, and the left
// block 11-43 mirrored at +33.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace QuorFaceFixtures {

namespace FaceLayoutConstants {
constexpr std::size_t VERTICES = 115;
constexpr std::size_t FACE_LANDMARKS = 68;
constexpr std::size_t IRIS_LANDMARKS = 9;
// 68 face points, then the rings of the eye 36-41 and of the eye 42-47.
constexpr std::size_t TRACKED_LANDMARKS = FACE_LANDMARKS + 2 * IRIS_LANDMARKS;
constexpr std::size_t ACTION_UNITS = 14;
constexpr std::size_t SHAPE_UNITS = 12;
}  // namespace FaceLayoutConstants

// What a plane shows when drawn.
enum class FaceRegion : std::uint8_t { Skin, Sclera, Iris, Lips, Mouth };

struct FaceUnit {
    std::string header;  // the unit's comment line, without "# "
    std::vector<std::pair<int, glm::vec3>> moves;
};

struct FaceModel {
    std::vector<glm::vec3> vertices;         // neutral, y up, the face about [-1, 1] wide
    std::vector<std::array<int, 3>> planes;  // counter-clockwise seen from the front
    std::vector<FaceRegion> regions;         // one per plane
    std::vector<FaceUnit> actionUnits;
    std::vector<FaceUnit> shapeUnits;
    std::vector<int> bounds;  // the outline, around
    std::vector<int> skinPlanes;
    std::array<int, FaceLayoutConstants::TRACKED_LANDMARKS> landmarkVertices{};
};

// The model; the same on every call.
const FaceModel& faceModel();

// The 68-point markup of a frontal face in a unit box (x right, y down, brows near 0,
// chin near 1).
const std::array<glm::vec2, FaceLayoutConstants::FACE_LANDMARKS>& canonicalFacePoints();

// Vertices moved by shape and action unit values (missing values count as 0).
std::vector<glm::vec3> deformedVertices(const FaceModel& model, const std::vector<float>& shapeValues,
                                        const std::vector<float>& actionValues);

// The model as a Candide-3 text file.
std::string candideText(const FaceModel& model);

}  // namespace QuorFaceFixtures
