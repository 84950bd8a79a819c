#pragma once
// Adaptive triangulation of a depth map's unit square for the depth mesh builder: the
// square's two halves are bisected along their longest edge, to the depth limit, while the
// map's sample at the edge's midpoint strays from the edge's interpolation by more than the
// error threshold. Splits are not propagated to neighbours.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <opencv2/core/mat.hpp>

namespace BV::Diorel::Components {

class ROAM {
public:
    struct Params {
        glm::vec2 focalLength{1.0f, 1.0f};  // divided by the image's width and height
        float nearDistance = 0.1f;
        float farDistance = 100.0f;
        float errorThreshold = 0.01f;
        int32_t subdivisionMaxDepth = 16;
        bool bilinearInterpolation = true;
        float cutThreshold = 3.4028235e38f;
    };

    // Shares the map's samples.
    ROAM(const cv::Mat_<float>& depth, const Params& params);
    ~ROAM();

    // Three vertices per leaf triangle, facing the camera at the origin; sample d lies at
    // near * far / (far - (far - near) * d). With a cut threshold below the largest float a
    // triangle whose samples differ by that much or more is left out.
    void fillBuffers(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                     std::vector<glm::vec2>& texCoords) const;

    std::size_t getTriangleCount() const { return triangles_.size(); }

private:
    struct Triangle {
        glm::vec2 apex, left, right;  // the longest edge runs from left to right
    };
    float sample(glm::vec2 p) const;
    void split(const Triangle& t, int32_t depth);

    cv::Mat_<float> depth_;
    Params params_;
    std::vector<Triangle> triangles_;
};

}  // namespace BV::Diorel::Components
