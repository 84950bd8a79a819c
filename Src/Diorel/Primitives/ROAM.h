#pragma once
// Adaptive, crack-free triangulation of a depth map: two binary triangle trees
// over the map's pixel centres, split where the map departs from a triangle's
// linear interpolation (errors summed over each subtree, precomputed), with
// forced splits of base neighbours so that no edge is left hanging. The leaves
// come out as a flat-shaded, unindexed triangle list in camera space.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <opencv2/core/mat.hpp>

// The depth mesh builder of the primitives uses it too, so it lives beside them.
namespace BV::Diorel::Components {

class ROAM {
public:
    struct Params {
        glm::vec2 focalLength{1.0f, 1.0f};  // divided by the image's width and height
        float minDepth = 0.1f;              // depth of a sample of 0
        float maxDepth = 100.0f;            // depth of a sample of 1
        float errorThreshold = 0.01f;
        int32_t subdivisionMaxDepth = 16;
        bool bilinearInterpolation = true;
        float cutThreshold = 3.4028235e38f;  // the largest float: no cut
    };

    struct Node {
        Node* leftChild = nullptr;
        Node* rightChild = nullptr;
        Node* leftNeighbor = nullptr;
        Node* rightNeighbor = nullptr;
        Node* baseNeighbor = nullptr;
    };

    // Shares the map's samples. An empty map is refused (BV::Exception); a map of one
    // row or one column gives zero-area triangles, whose normals are not numbers.
    ROAM(cv::Mat_<float> depth, const Params& params);
    ~ROAM();
    ROAM(const ROAM&) = delete;
    ROAM& operator=(const ROAM&) = delete;

    // Appends three vertices per leaf, counter-clockwise seen from the camera at
    // the origin (x right, y up, looking along -z), normals pointing away from it,
    // texture coordinates (u, 1 - v).
    void fillBuffers(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                     std::vector<glm::vec2>& texCoords) const;

    // Levels of the error trees actually used: the requested depth, kept within
    // 0..22 so that no setting asks for more memory than a frame can hold.
    int32_t getSubdivisionDepth() const { return levels_; }

    // The steps of the construction, each over one or both trees; the constructor
    // runs computeErrors and tessellate itself.
    void computeErrors();
    float computeErrorsRecursive(std::vector<float>& tree, uint64_t index, const glm::vec2& a, float ha,
                                 const glm::vec2& b, float hb, const glm::vec2& c, float hc);
    void tessellate();
    void tessellateRecursive(Node* node, const std::vector<float>& tree, uint64_t index, const glm::vec2& a,
                             const glm::vec2& b, const glm::vec2& c);
    void split(Node* node);
    void fillBuffersRecursive(const Node* node, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c,
                              std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                              std::vector<glm::vec2>& texCoords) const;
    float sample(const glm::vec2& uv) const;
    void vertex(const glm::vec2& coordinate, float& value, glm::vec3& position, glm::vec2& texCoord) const;
    glm::vec3 ray(const glm::vec2& uv) const;
    // The output texture coordinate: (u, 1 - v).
    static glm::vec2 uv(const glm::vec2& coordinate);

private:
    Node* makeNode();

    cv::Mat_<float> depth_;
    Params params_;
    int32_t levels_ = 0;
    glm::vec2 texelSize_{0.0f};
    // Top left, top right, bottom right, bottom left pixel centres; the two roots share
    // the diagonal from the bottom-left to the top-right one.
    std::vector<glm::vec2> corners_;
    std::vector<std::size_t> firstRootTriangle_{3, 1, 0};
    std::vector<std::size_t> secondRootTriangle_{1, 3, 2};
    std::vector<float> firstErrors_;
    std::vector<float> secondErrors_;
    std::vector<std::unique_ptr<Node>> nodes_;
    Node* firstRoot_ = nullptr;
    Node* secondRoot_ = nullptr;
};

}  // namespace BV::Diorel::Components
