/*
 * Builds the triangle mesh in one pass from the constructor: it checks the map, sets the corners,
 * links two root triangles along their shared diagonal, fills one error tree per root and splits
 * nodes by those errors. fillBuffers later walks the finished trees and appends their leaves.
 * Nodes hold links but no coordinates, so the error, split and output walks each derive the
 * corners again and must agree on the child order: (a, b, c) with base a-b and midpoint m gives
 * left (c, a, m) and right (b, c, m).
 */
#include "Src/Diorel/Primitives/ROAM.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Components {

namespace {
// Each level doubles both error trees and, at a low threshold, the nodes and the
// triangles; past 22 levels a lens's setting asks for gigabytes. Negative counts
// would shift by a negative amount.
constexpr int32_t MAX_LEVELS = 22;

int32_t levelsFor(int32_t requested) { return std::clamp(requested, 0, MAX_LEVELS); }

// Replaces whichever of the neighbour's links points at the split triangle with the child that now
// borders it. The neighbour may see that triangle across its base or either leg, so all three
// links are tried; null stands for the map's border.
void redirect(ROAM::Node* neighbour, const ROAM::Node* from, ROAM::Node* to) {
    if (neighbour == nullptr)
        return;
    if (neighbour->baseNeighbor == from)
        neighbour->baseNeighbor = to;
    else if (neighbour->leftNeighbor == from)
        neighbour->leftNeighbor = to;
    else if (neighbour->rightNeighbor == from)
        neighbour->rightNeighbor = to;
}
}  // namespace

ROAM::ROAM(cv::Mat_<float> depth, const Params& params) : depth_(std::move(depth)), params_(params) {
    // A map of one row or one column is fine: its corners lie on one line and every
    // sample stays inside it, so it gives zero-area triangles. Without samples the
    // texel size and the corners would not be finite.
    if (depth_.empty())
        throw Exception("ROAM needs a depth map with samples, got " + std::to_string(depth_.cols) + " x " +
                        std::to_string(depth_.rows));
    // The clamped level count must be set before computeErrors, which sizes both trees by it.
    levels_ = levelsFor(params_.subdivisionMaxDepth);
    const float cols = static_cast<float>(depth_.cols);
    const float rows = static_cast<float>(depth_.rows);
    texelSize_ = {1.0f / cols, 1.0f / rows};
    corners_ = {{0.5f / cols, 0.5f / rows},
                {1.0f - 0.5f / cols, 0.5f / rows},
                {1.0f - 0.5f / cols, 1.0f - 0.5f / rows},
                {0.5f / cols, 1.0f - 0.5f / rows}};
    firstRoot_ = makeNode();
    secondRoot_ = makeNode();
    // The roots must be linked before tessellate: splitting one then also splits the other at the
    // diagonal's midpoint.
    firstRoot_->baseNeighbor = secondRoot_;
    secondRoot_->baseNeighbor = firstRoot_;
    computeErrors();
    tessellate();
}

ROAM::~ROAM() = default;

ROAM::Node* ROAM::makeNode() {
    // The vector owns the nodes through pointers, so the raw links between nodes stay valid while
    // it grows.
    nodes_.push_back(std::make_unique<Node>());
    return nodes_.back().get();
}

float ROAM::sample(const glm::vec2& uv) const {
    // Texel centres lie at half steps: with 4 columns, u = 0.125 gives x = 0 and u = 0.875 gives x
    // = 3.
    const float x = static_cast<float>(depth_.cols) * uv.x - 0.5f;
    const float y = static_cast<float>(depth_.rows) * uv.y - 0.5f;
    if (!params_.bilinearInterpolation)
        return depth_(static_cast<int>(std::round(y)), static_cast<int>(std::round(x)));
    const int i = static_cast<int>(std::floor(x));
    const int j = static_cast<int>(std::floor(y));
    // The clamps keep the last row and column inside the map: at x = 3 of 4 columns, i + 1 = 4
    // becomes 3 and its weight fx is 0. They also catch a coordinate that rounding puts just below
    // 0.
    const int x0 = std::max(i, 0);
    const int y0 = std::max(j, 0);
    const int x1 = std::min(i + 1, depth_.cols - 1);
    const int y1 = std::min(j + 1, depth_.rows - 1);
    const float fx = x - static_cast<float>(i);
    const float fy = y - static_cast<float>(j);
    return depth_(y0, x0) * (1 - fx) * (1 - fy) + depth_(y0, x1) * fx * (1 - fy) + depth_(y1, x0) * (1 - fx) * fy +
           depth_(y1, x1) * fx * fy;
}

void ROAM::computeErrors() {
    // A full binary tree in heap order, with the children of i at 2i + 1 and 2i + 2. Three levels
    // give 7 entries, so node 3 would have its left child at 7, past the end, which stops the
    // recursion. Zero levels give an empty tree and leave the two roots whole.
    const auto size = static_cast<std::size_t>((uint64_t{1} << levels_) - 1);
    firstErrors_.assign(size, 0.0f);
    secondErrors_.assign(size, 0.0f);
    float h[4];
    for (int k = 0; k < 4; ++k)
        h[k] = sample(corners_[static_cast<std::size_t>(k)]);
    const auto& t1 = firstRootTriangle_;
    const auto& t2 = secondRootTriangle_;
    computeErrorsRecursive(firstErrors_, 0, corners_[t1[0]], h[t1[0]], corners_[t1[1]], h[t1[1]], corners_[t1[2]],
                           h[t1[2]]);
    computeErrorsRecursive(secondErrors_, 0, corners_[t2[0]], h[t2[0]], corners_[t2[1]], h[t2[1]], corners_[t2[2]],
                           h[t2[2]]);
}

float ROAM::computeErrorsRecursive(std::vector<float>& tree, uint64_t index, const glm::vec2& a, float ha,
                                   const glm::vec2& b, float hb, const glm::vec2& c, float hc) {
    if (index >= tree.size())
        return 0.0f;
    // A base shorter than a texel on both axes ends the descent; this entry and those below it
    // keep the 0 from assign.
    if (std::fabs(a.x - b.x) < texelSize_.x && std::fabs(a.y - b.y) < texelSize_.y)
        return 0.0f;
    const glm::vec2 m = (a + b) * 0.5f;
    const float hm = sample(m);
    // How far the map departs from the straight line along the base: ends of 0.2 and 0.6 with 0.5
    // between them give 0.1.
    const float e = std::fabs(hm - (ha + hb) * 0.5f);
    const float e1 = computeErrorsRecursive(tree, 2 * index + 1, c, hc, a, ha, m, hm);
    const float e2 = computeErrorsRecursive(tree, 2 * index + 2, b, hb, c, hc, m, hm);
    // Adding the children's sums keeps a parent's error at least as large as either child's, so a
    // small detail deep down also splits the triangles above it.
    const float total = e2 + (e1 + e);
    tree[index] = total;
    return total;
}

void ROAM::tessellate() {
    const auto& t1 = firstRootTriangle_;
    const auto& t2 = secondRootTriangle_;
    tessellateRecursive(firstRoot_, firstErrors_, 0, corners_[t1[0]], corners_[t1[1]], corners_[t1[2]]);
    tessellateRecursive(secondRoot_, secondErrors_, 0, corners_[t2[0]], corners_[t2[1]], corners_[t2[2]]);
}

void ROAM::tessellateRecursive(Node* node, const std::vector<float>& tree, uint64_t index, const glm::vec2& a,
                               const glm::vec2& b, const glm::vec2& c) {
    // A NaN error splits too, as any error at or above the threshold does.
    if (index >= tree.size() || params_.errorThreshold > tree[index])
        return;
    const glm::vec2 m = (b + a) * 0.5f;
    // A forced split from a neighbour may have made the children already; splitting again would
    // replace them and break the links.
    if (node->leftChild == nullptr)
        split(node);
    tessellateRecursive(node->leftChild, tree, 2 * index + 1, c, a, m);
    tessellateRecursive(node->rightChild, tree, 2 * index + 2, b, c, m);
}

void ROAM::split(Node* t) {
    // The base neighbour is coarser when its own base is another edge. Splitting it first
    // redirects this triangle's base link to the child that shares the whole base, so b must be
    // read only afterwards.
    if (t->baseNeighbor != nullptr && t->baseNeighbor->baseNeighbor != t)
        split(t->baseNeighbor);
    Node* b = t->baseNeighbor;
    Node* l = makeNode();
    Node* r = makeNode();
    t->leftChild = l;
    t->rightChild = r;
    l->leftNeighbor = r;
    // A child's base is one of the parent's legs, so the neighbour across that leg becomes the
    // child's base neighbour.
    l->baseNeighbor = t->leftNeighbor;
    redirect(t->leftNeighbor, t, l);
    r->rightNeighbor = l;
    r->baseNeighbor = t->rightNeighbor;
    redirect(t->rightNeighbor, t, r);
    // A base on the map's border has no partner, and the children's links across it stay null.
    if (b == nullptr)
        return;
    Node* bl = makeNode();
    Node* br = makeNode();
    b->leftChild = bl;
    b->rightChild = br;
    // The two triangles run along the shared base in opposite directions, so the left child of one
    // meets the right child of the other.
    l->rightNeighbor = br;
    r->leftNeighbor = bl;
    bl->leftNeighbor = br;
    bl->rightNeighbor = r;
    bl->baseNeighbor = b->leftNeighbor;
    redirect(b->leftNeighbor, b, bl);
    br->leftNeighbor = l;
    br->rightNeighbor = bl;
    br->baseNeighbor = b->rightNeighbor;
    redirect(b->rightNeighbor, b, br);
}

void ROAM::fillBuffers(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                       std::vector<glm::vec2>& texCoords) const {
    const auto& t1 = firstRootTriangle_;
    const auto& t2 = secondRootTriangle_;
    fillBuffersRecursive(firstRoot_, corners_[t1[0]], corners_[t1[1]], corners_[t1[2]], positions, normals, texCoords);
    fillBuffersRecursive(secondRoot_, corners_[t2[0]], corners_[t2[1]], corners_[t2[2]], positions, normals, texCoords);
}

void ROAM::fillBuffersRecursive(const Node* node, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c,
                                std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                                std::vector<glm::vec2>& texCoords) const {
    if (node->leftChild != nullptr) {
        // The sum gives the same result in either order, so both triangles at a shared base
        // compute an identical midpoint and their vertices coincide.
        const glm::vec2 m = (b + a) * 0.5f;
        fillBuffersRecursive(node->leftChild, c, a, m, positions, normals, texCoords);
        fillBuffersRecursive(node->rightChild, b, c, m, positions, normals, texCoords);
        return;
    }
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    glm::vec3 p0, p1, p2;
    glm::vec2 t0, t1, t2;
    vertex(a, s0, p0, t0);
    vertex(b, s1, p1, t1);
    vertex(c, s2, p2, t2);
    // The cut compares raw samples, not depths, and drops a leaf whose largest corner difference
    // reaches the threshold. It returns before anything is appended, which keeps the three lists
    // equally long.
    if (params_.cutThreshold < std::numeric_limits<float>::max() &&
        !(params_.cutThreshold > std::max(std::fabs(s2 - s0), std::max(std::fabs(s1 - s2), std::fabs(s0 - s1)))))
        return;
    positions.insert(positions.end(), {p0, p1, p2});
    texCoords.insert(texCoords.end(), {t0, t1, t2});
    // Taking p2 before p1 turns the normal against the winding; all three vertices share it for
    // flat shading.
    const glm::vec3 normal = glm::normalize(glm::cross(p2 - p0, p1 - p0));
    normals.insert(normals.end(), {normal, normal, normal});
}

void ROAM::vertex(const glm::vec2& coordinate, float& value, glm::vec3& position, glm::vec2& texCoord) const {
    value = sample(coordinate);
    // Samples are linear in inverse depth: with the default range 0.1 to 100, a sample of 0.5
    // gives 10 / 50.05, about 0.2.
    const float z =
        params_.minDepth * params_.maxDepth / (params_.maxDepth - (params_.maxDepth - params_.minDepth) * value);
    position = z * ray(coordinate);
    texCoord = uv(coordinate);
}

glm::vec2 ROAM::uv(const glm::vec2& coordinate) { return {coordinate.x, 1.0f - coordinate.y}; }

// The ray has z = -1, so scaling it by a depth gives a point at exactly that distance along the
// viewing axis. The sign on y turns the downward image axis up.
glm::vec3 ROAM::ray(const glm::vec2& uv) const {
    return {(uv.x - 0.5f) / params_.focalLength.x, -(uv.y - 0.5f) / params_.focalLength.y, -1.0f};
}

}  // namespace BV::Diorel::Components
