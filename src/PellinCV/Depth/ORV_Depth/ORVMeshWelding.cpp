// Vertex welding, the zero-crossing derivative maps, bilinear colour reads
// and the wall contours of the mesh producer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"

namespace ORV_STEREO {

namespace {

namespace Weld {
// Cells are 1/16 wide on all three axes. 10.30 and 10.31 scale to 164.8 and 164.96, both floor to
// 164 and can weld, while 10.32 scales to 165.12 and stays apart.
constexpr float STEPS_PER_UNIT = 16.0f;
// Far beyond any image or disparity; keeps the conversion defined.
constexpr float LARGEST_QUANTUM = 1e15f;
}  // namespace Weld

namespace Contour {
// Coarser than the weld grid, so contour ends that the weld kept apart can still meet in one
// quarter-pixel cell.
constexpr float STEPS_PER_PIXEL = 4.0f;
// Fifteen bits hold 32768 quarter-pixel steps, so keys tell positions apart only below 8192
// pixels. The mask width and Y_SHIFT have to change together, or the y bits would overlap x.
constexpr std::uint32_t FIELD_MASK = 0x7fff;
constexpr int Y_SHIFT = 15;
// Applied after the joins, so short pieces of one long wall are measured by their joined length.
constexpr std::size_t MIN_VERTICES = 10;
}  // namespace Contour

// Position and disparity in 1/16 steps, each a full 64-bit value so that no
// two distinct quantised vertices share a key; negatives and NaN count as 0.
struct WeldKey {
    std::int64_t x, y, d;
    // Keeps a far-wall vertex from merging with another vertex in the same cell, since one aux
    // entry would then have to stand for both.
    bool wall;
    bool operator==(const WeldKey&) const = default;
};

// Only lookup speed depends on this mixing; equality still compares all four members. The members
// are folded in one after another, so x and y are not interchangeable in the hash.
struct WeldKeyHash {
    std::size_t operator()(const WeldKey& k) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(k.d) + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h ^ (k.wall ? 1ull : 0ull));
    }
};

// fmax turns NaN into 0 and fmin caps infinity, both before the cast, because casting a value
// outside the 64-bit range is undefined.
std::int64_t quantise(float value) {
    const float scaled = std::fmin(std::fmax(value, 0.0f) * Weld::STEPS_PER_UNIT, Weld::LARGEST_QUANTUM);
    return static_cast<std::int64_t>(std::floor(scaled));
}

// Disparity is left out, so ends at one pixel match whatever their depth. For (100.3, 20.5) the
// fields are 401 and 82, giving 401 + 82 * 32768 = 2687377.
std::uint32_t contourKey(const cv::Vec3f& v) {
    const auto x = static_cast<std::uint32_t>(static_cast<int>(Contour::STEPS_PER_PIXEL * v[0])) & Contour::FIELD_MASK;
    const auto y = static_cast<std::uint32_t>(static_cast<int>(Contour::STEPS_PER_PIXEL * v[1])) & Contour::FIELD_MASK;
    return x | (y << Contour::Y_SHIFT);
}

// Removes and returns the lowest contour index stored under `key`, or -1.
int takeLowest(std::multimap<std::uint32_t, int>& ends, std::uint32_t key) {
    // Several contours can share a key. Choosing the smallest index makes the join order
    // independent of insertion order, and erasing the entry lets the joining loops in
    // ComputeContours run out.
    const auto [first, last] = ends.equal_range(key);
    auto best = last;
    for (auto it = first; it != last; ++it) {
        if (best == last || it->second < best->second) {
            best = it;
        }
    }
    if (best == last) {
        return -1;
    }
    const int index = best->second;
    ends.erase(best);
    return index;
}

}  // namespace

// Welds vertices that share a quantised cell, then compacts all arrays in place. It runs in four
// passes: pick a representative per vertex, mark representatives used by surviving faces, pack
// those vertices to the front, and rewrite the faces. The aux and texCoords arrays must be as long
// as vertices, and face indices must lie in [0, n).
void ORV_Mesh_Producer_Module::OptimizeMesh(MeshPointArray& vertices, MeshPointArray& aux, MeshTexCoordArray& texCoords,
                                            MeshFaceArray& faces) const {
    const ORVMeshRef mesh{vertices, aux, texCoords, faces};
    // The weld table is sized for the disparity map's vertices at most.
    std::size_t sizeHint = mesh.vertices.size();
    if (const auto* d = dynamic_cast<const ORVCommonStereoData*>(m_pCommonData)) {
        sizeHint = std::max(sizeHint, d->m_leftDisparity[static_cast<std::size_t>(level)].total());
    }
    const std::size_t n = mesh.vertices.size();
    // Holds representative indices after the weld pass and final vertex indices after the packing
    // pass.
    std::vector<std::uint32_t> remap(n);
    {
        std::unordered_map<WeldKey, std::uint32_t, WeldKeyHash> representatives;
        // Every vertex may turn out to be its own representative, so room for all of them up front
        // avoids rehashing during the loop.
        representatives.reserve(std::min(sizeHint, n));
        for (std::size_t i = 0; i < n; ++i) {
            const cv::Vec3f& v = mesh.vertices[i];
            const WeldKey key{quantise(v[0]), quantise(v[1]), quantise(v[2]),
                              mesh.aux[i][1] > MeshKeys::FAR_WALL_THRESHOLD};
            // try_emplace keeps the entry already there, so the lowest index in a cell represents
            // it and remap[i] <= i holds. The packing pass relies on that order.
            remap[i] = representatives.try_emplace(key, static_cast<std::uint32_t>(i)).first->second;
        }
    }
    // Only faces that survive the weld keep their vertices: a vertex used by
    // collapsed faces alone would be left orphaned.
    std::vector<bool> used(n, false);
    for (const cv::Vec3i& f : mesh.faces) {
        const std::uint32_t a = remap[static_cast<std::size_t>(f[0])], b = remap[static_cast<std::size_t>(f[1])],
                            c = remap[static_cast<std::size_t>(f[2])];
        // A triangle with two corners in one cell has no area left. If vertices 4 and 7 weld to 4,
        // the face (4, 7, 9) becomes (4, 4, 9) and marks nothing.
        if (a != b && b != c && a != c) {
            used[a] = used[b] = used[c] = true;
        }
    }
    std::size_t kept = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (used[j]) {
            // kept never exceeds j, so packing forward overwrites only slots that were already
            // read.
            mesh.vertices[kept] = mesh.vertices[j];
            mesh.aux[kept] = mesh.aux[j];
            mesh.texCoords[kept] = mesh.texCoords[j];
            remap[j] = static_cast<std::uint32_t>(kept++);
        } else {
            // A welded vertex has a representative with a lower index, whose final index is
            // already in place. An unused representative points at itself and keeps its stale
            // index, which is harmless because just the collapsed faces refer to it.
            remap[j] = remap[remap[j]];
        }
    }
    mesh.vertices.resize(kept);
    mesh.aux.resize(kept);
    mesh.texCoords.resize(kept);
    std::size_t out = 0;
    for (const cv::Vec3i& f : mesh.faces) {
        const cv::Vec3i g(static_cast<int>(remap[static_cast<std::size_t>(f[0])]),
                          static_cast<int>(remap[static_cast<std::size_t>(f[1])]),
                          static_cast<int>(remap[static_cast<std::size_t>(f[2])]));
        // Corners equal after the weld are still equal here, and those of a surviving face have
        // distinct new indices, so this drops exactly the faces skipped when marking.
        if (g[0] != g[1] && g[1] != g[2] && g[0] != g[2]) {
            mesh.faces[out++] = g;
        }
    }
    mesh.faces.resize(out);
}

namespace {

// Per row stripe: the Laplacian gxx + gyy and the gradient magnitude |gx| + |gy|.
class ComputeZCrossParallel final : public cv::ParallelLoopBody {
public:
    // Keeps references to the matrices, so they must outlive the parallel loop. The outputs must
    // be allocated beforehand, because the workers write through row pointers.
    ComputeZCrossParallel(int stripes, int stripeHeight, const cv::Mat& gx, const cv::Mat& gy, const cv::Mat& gxx,
                          const cv::Mat& gyy, cv::Mat& laplacian, cv::Mat& gradient)
        : m_stripes(stripes),
          m_stripeHeight(stripeHeight),
          m_gx(gx),
          m_gy(gy),
          m_gxx(gxx),
          m_gyy(gyy),
          m_laplacian(laplacian),
          m_gradient(gradient) {}

    void operator()(const cv::Range& range) const override {
        const int rows = m_gx.rows;
        for (int s = range.start; s < range.end && s < m_stripes; ++s) {
            // Both bounds are clamped to the image. With 5 rows in 8 stripes of height 1, stripes
            // 5 to 7 start and end at row 5 and do nothing. Stripes don't overlap, so no locking
            // is needed.
            const int top = std::max(0, std::min(s * m_stripeHeight, rows));
            const int bottom = std::min((s + 1) * m_stripeHeight, rows);
            for (int y = top; y < bottom; ++y) {
                const float* px = m_gx.ptr<float>(y);
                const float* py = m_gy.ptr<float>(y);
                const float* pxx = m_gxx.ptr<float>(y);
                const float* pyy = m_gyy.ptr<float>(y);
                float* lap = m_laplacian.ptr<float>(y);
                float* grad = m_gradient.ptr<float>(y);
                for (int x = 0; x < m_gx.cols; ++x) {
                    lap[x] = pxx[x] + pyy[x];
                    grad[x] = std::fabs(px[x]) + std::fabs(py[x]);
                }
            }
        }
    }

private:
    int m_stripes;
    int m_stripeHeight;
    const cv::Mat& m_gx;
    const cv::Mat& m_gy;
    const cv::Mat& m_gxx;
    const cv::Mat& m_gyy;
    cv::Mat& m_laplacian;
    cv::Mat& m_gradient;
};

}  // namespace

// All four Sobel results go to local matrices before the parallel pass writes any output, and
// parallel_for_ returns once all stripes are done, so the locals live long enough.
void ORV_Mesh_Producer_Module::ComputeZCrossDerivs(const cv::Mat& source, int kernelSize, float scale,
                                                   cv::Mat& laplacian, cv::Mat& gradient) {
    // The outputs are not created here; a wrong type or size would make the row writes land
    // outside the buffers.
    CV_Assert(source.type() == CV_32FC1 && laplacian.type() == CV_32FC1 && gradient.type() == CV_32FC1 &&
              laplacian.size() == source.size() && gradient.size() == source.size());
    cv::Mat gx, gy, gxx, gyy;
    cv::Sobel(source, gx, CV_32F, 1, 0, kernelSize, scale, 0.0, cv::BORDER_DEFAULT);
    cv::Sobel(source, gy, CV_32F, 0, 1, kernelSize, scale, 0.0, cv::BORDER_DEFAULT);
    cv::Sobel(source, gxx, CV_32F, 2, 0, kernelSize, scale, 0.0, cv::BORDER_DEFAULT);
    cv::Sobel(source, gyy, CV_32F, 0, 2, kernelSize, scale, 0.0, cv::BORDER_DEFAULT);
    const int stripes = std::max(1, ORVMultiThreadingManager::m_numThreads.load());
    const int rows = source.rows;
    // Rounded up so that the stripes cover every row: 480 rows in 7 stripes give a height of 69,
    // and the last stripe takes the remaining 66.
    const int height = static_cast<int>(std::ceil(static_cast<double>(rows) / stripes));
    cv::parallel_for_(cv::Range(0, stripes),
                      ComputeZCrossParallel(stripes, height, gx, gy, gxx, gyy, laplacian, gradient));
}

cv::Vec3b ORV_Mesh_Producer_Module::sampleBilinearColor(const cv::Mat& image, float x, float y, int borderType) {
    // borderInterpolate returns -1 outside the image for BORDER_CONSTANT, which cannot serve as an
    // index, so that mode is refused.
    CV_Assert(image.type() == CV_8UC3 && !image.empty() && borderType != cv::BORDER_CONSTANT);
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const int c0 = cv::borderInterpolate(x0, image.cols, borderType);
    // At the last column x0 + 1 equals image.cols, so the border rule has to fold the right
    // neighbour back inside; the row below is handled likewise.
    const int c1 = cv::borderInterpolate(x0 + 1, image.cols, borderType);
    const int r0 = cv::borderInterpolate(y0, image.rows, borderType);
    const int r1 = cv::borderInterpolate(y0 + 1, image.rows, borderType);
    const cv::Vec3b& tl = image.at<cv::Vec3b>(r0, c0);
    const cv::Vec3b& tr = image.at<cv::Vec3b>(r0, c1);
    const cv::Vec3b& bl = image.at<cv::Vec3b>(r1, c0);
    const cv::Vec3b& br = image.at<cv::Vec3b>(r1, c1);
    cv::Vec3b out;
    for (int ch = 0; ch < 3; ++ch) {
        const float top = static_cast<float>(tl[ch]) * (1.0f - fx) + static_cast<float>(tr[ch]) * fx;
        const float bottom = static_cast<float>(bl[ch]) * (1.0f - fx) + static_cast<float>(br[ch]) * fx;
        // The blend is truncated, not rounded. Between 100 and 201 at fx = 0.25 and fy = 0 it is
        // 125.25, stored as 125.
        out[ch] = static_cast<unsigned char>(static_cast<int>(top * (1.0f - fy) + bottom * fy));
    }
    return out;
}

// Links the far-wall edges of the faces into vertex chains, joins chains whose ends share a
// quarter-pixel cell and drops the short ones. New chains are appended to contours, and joining
// and filtering also cover whatever it already held.
void ORV_Mesh_Producer_Module::ComputeContours(const MeshFaceArray& faces, const MeshPointArray& aux,
                                               const MeshPointArray& vertices,
                                               std::vector<std::vector<int>>& contours) {
    std::map<int, int> next, prev;
    const auto far = [&](int i) { return aux[static_cast<std::size_t>(i)][1] > MeshKeys::FAR_WALL_THRESHOLD; };
    for (const cv::Vec3i& f : faces) {
        if (far(f[1]) && far(f[2])) {
            // The same edge is stored in both directions so that a chain can grow from either end.
            // A later edge from the same vertex replaces the earlier one.
            next[f[1]] = f[2];
            prev[f[2]] = f[1];
        }
    }
    while (!next.empty()) {
        const auto [s, t] = *next.begin();
        next.erase(next.begin());
        prev.erase(t);
        std::vector<int> chain{s, t};
        // Each step removes the edge it follows, so a closed loop ends after returning to its
        // start: 1-2, 2-3, 3-1 gives 1, 2, 3, 1, with the first vertex at both ends.
        for (auto it = next.find(chain.back()); it != next.end(); it = next.find(chain.back())) {
            const int following = it->second;
            next.erase(it);
            prev.erase(following);
            chain.push_back(following);
        }
        // Reversing puts the start vertex at the back, where predecessors can be appended cheaply.
        // Edges 2-9, 9-4 and 7-2 give 2, 9, 4, then 4, 9, 2, and finally 4, 9, 2, 7, so chains run
        // against the edge direction.
        std::reverse(chain.begin(), chain.end());
        for (auto it = prev.find(chain.back()); it != prev.end(); it = prev.find(chain.back())) {
            const int preceding = it->second;
            prev.erase(it);
            next.erase(preceding);
            chain.push_back(preceding);
        }
        contours.push_back(std::move(chain));
    }

    std::multimap<std::uint32_t, int> firsts, lasts;
    for (std::size_t j = 0; j < contours.size(); ++j) {
        if (!contours[j].empty()) {
            firsts.emplace(contourKey(vertices[static_cast<std::size_t>(contours[j].front())]), static_cast<int>(j));
            lasts.emplace(contourKey(vertices[static_cast<std::size_t>(contours[j].back())]), static_cast<int>(j));
        }
    }
    for (std::size_t j = 0; j < contours.size(); ++j) {
        std::vector<int>& c = contours[j];
        if (c.empty()) {
            continue;
        }
        // Appends chains that begin where this one ends, looking up the new end each time. Meeting
        // its own index means the contour closes on itself; stopping there also avoids inserting a
        // vector into itself.
        for (int m = takeLowest(firsts, contourKey(vertices[static_cast<std::size_t>(c.back())]));
             m >= 0 && m != static_cast<int>(j);
             m = takeLowest(firsts, contourKey(vertices[static_cast<std::size_t>(c.back())]))) {
            std::vector<int>& other = contours[static_cast<std::size_t>(m)];
            c.insert(c.end(), other.begin(), other.end());
            other.clear();
        }
        // The mirror case, putting chains that end at this one's front before it. An entry may
        // name a chain emptied by an earlier join; that inserts nothing and the search goes on.
        for (int m = takeLowest(lasts, contourKey(vertices[static_cast<std::size_t>(c.front())]));
             m >= 0 && m != static_cast<int>(j);
             m = takeLowest(lasts, contourKey(vertices[static_cast<std::size_t>(c.front())]))) {
            std::vector<int>& other = contours[static_cast<std::size_t>(m)];
            c.insert(c.begin(), other.begin(), other.end());
            other.clear();
        }
    }
    // Chains emptied by joining have size 0, so this one test removes them along with the short
    // ones.
    contours.erase(std::remove_if(contours.begin(), contours.end(),
                                  [](const std::vector<int>& c) { return c.size() < Contour::MIN_VERTICES; }),
                   contours.end());
}

}  // namespace ORV_STEREO
