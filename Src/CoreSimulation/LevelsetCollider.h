#pragma once
// A rigid body as a regular grid of signed distances (negative inside), loaded
// from a level-set file or built from a triangle soup.

#include "Src/CoreSimulation/Collider.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace BV::CoreSimulation {

namespace LevelsetConstants {
constexpr std::int32_t VERSION_FLOAT = 200;
constexpr std::int32_t VERSION_QUANTISED = 300;
constexpr float SQRT3 = 1.7320508f;
// Rows hold their run bounds in single bytes.
constexpr std::int32_t MAX_ROW_CELLS = 256;
constexpr std::int32_t MAX_ROW_RUNS = 255;
}  // namespace LevelsetConstants

class LevelsetCollider : public Collider {
public:
    LevelsetCollider() = default;
    ~LevelsetCollider() override = default;

    // Throws BV::Exception on a malformed file and leaves the collider unchanged.
    bool load(std::string_view path);
    // Version 300 when compressed. False for a grid the format cannot hold or a failed write.
    bool save(std::string_view path, bool compressed) const;
    // Three vertices per triangle, model space; `resolution` cells along the edge
    // of a cube with the padded box's volume. Throws on no vertices or a bad resolution.
    void calculate(const std::vector<glm::vec3>& vertices, int resolution);

    bool checkCollision(const glm::vec3& point, float radius, float& depth, glm::vec3& normal) const override;

    // The value of every cell a file does not store.
    float defaultValue() const { return cellSize * LevelsetConstants::SQRT3 + 1.0f; }
    float cell(std::int32_t x, std::int32_t y, std::int32_t z) const;
    // Leaves no cells: every query misses.
    void clearGrid();

    glm::vec3 boundsMin{std::numeric_limits<float>::max()};
    glm::vec3 boundsMax{-std::numeric_limits<float>::max()};
    glm::vec3 gridOrigin{0.0f};
    glm::ivec3 gridSize{0};
    float cellSize = 0.0f;
    std::vector<float> distances;
};

}  // namespace BV::CoreSimulation
