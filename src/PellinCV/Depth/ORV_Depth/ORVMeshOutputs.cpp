// Around the triangulation: the disparity preparation before it, the world
// conversion and export after it, and the display's rotation values.

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/ImgResizing4.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

namespace {

namespace Preprocess {
constexpr int SOBEL_APERTURE = 3;
constexpr float DERIVATIVE_SCALE = 2.0f;
constexpr int MEDIAN_APERTURE = 3;
constexpr double BLUR_SIGMA = 1.0;
constexpr int BLUR_SIZE = 5;
constexpr int GUIDE_RADIUS = 3;
constexpr float GUIDE_EPSILON = 650.25f;
constexpr double SMOOTHER_LAMBDA = 50.0;
constexpr double SMOOTHER_SIGMA = 1.0;
constexpr double SMOOTHER_ATTENUATION = 0.25;
constexpr int SMOOTHER_ITERATIONS = 3;
}  // namespace Preprocess

namespace World {
// Floor for the divisor in the depth formula: zero, negative and NaN disparities all end up here
// and give a huge depth, which meshMaxZ then caps.
constexpr float MIN_DISPARITY = 0.0001f;
constexpr double TO_CENTIMETRES = 0.1;
// Used when world conversion is off: x is mirrored, while y and z keep their sign.
constexpr float UNSCALED_X = -0.001f;
constexpr float UNSCALED_YZ = 0.001f;
}  // namespace World

namespace Rotation {
constexpr int BINS = 256;
// Stands in for a median of 0, which would otherwise be a division by zero in the pivot distance.
constexpr float MIN_MEDIAN = 0.3f;
constexpr float TO_DEGREES = 57.29578f;
}  // namespace Rotation

bool hasPixels(const cv::Mat& m) { return m.data != nullptr && m.total() != 0; }

// Keeps a buffer that already fits, so repeated calls do not allocate. A newly created one has
// undefined contents until the caller fills it.
void ensureFloatLike(cv::Mat& m, const cv::Mat& like) {
    if (m.dims != 2 || m.type() != CV_32FC1 || m.size() != like.size() || m.data == nullptr) {
        m.create(like.size(), CV_32FC1);
    }
}

// The guide holds only the sign of the Laplacian: 255 where it is above zero, 0 elsewhere, NaN
// included. The triangulation applies the same above-zero test to its own map. The filter reads
// from a and writes back to it.
void smoothWithMask(ORVBufferPool& pool, cv::Mat& a, const cv::Mat& laplacian) {
    cv::Mat mask;
    cv::compare(laplacian, 0.0, mask, cv::CMP_GT);
    ORV_FastGlobalSmootherFilter smoother(Preprocess::SMOOTHER_LAMBDA, Preprocess::SMOOTHER_SIGMA,
                                          Preprocess::SMOOTHER_ATTENUATION, Preprocess::SMOOTHER_ITERATIONS);
    smoother.SetGuide(pool, mask);
    smoother.filter(a, a);
}

// Point3 must be constructible from three floats. The target is resized and overwritten, so
// nothing of an earlier mesh survives in it.
template <typename Point3>
void exportPoints(const MeshPointArray& from, std::vector<Point3>& to) {
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        to[i] = Point3(from[i][0], from[i][1], from[i][2]);
    }
}

void exportTex(const MeshTexCoordArray& from, std::vector<cv::Point2f>& to) {
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        to[i] = cv::Point2f(from[i][0], from[i][1]);
    }
}

void exportFaces(const MeshFaceArray& from, std::vector<cv::Vec3i>& to) { to.assign(from.begin(), from.end()); }

}  // namespace

// Leaves the smoothed absolute disparity in a and the map whose sign guided that smoothing in b.
// The order matters: b is derived from the unsmoothed a, and a is smoothed last, once b has its
// final signs.
void ORV_Mesh_Producer_Module::PreprocessImgs(cv::Mat& a, cv::Mat& b, cv::Mat& c, bool leftView) {
    ORVCommonStereoData& d = data();
    const auto lv = static_cast<std::size_t>(level);
    const cv::Mat s = leftView ? d.m_leftDisparity[lv] : d.m_rightDisparity[lv];
    const cv::Mat image = leftView ? leftImage : rightImage;
    CV_Assert(s.type() == CV_32FC1);
    a = cv::abs(s);
    // This path works on the disparity alone. It returns before the colour guide is fetched, so
    // neither the pyramid nor the size check below applies to it.
    if (meshExperimentNumber == static_cast<float>(MeshProducer::EXPERIMENT_PATH)) {
        cv::dilate(a, a, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
                   cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        cv::medianBlur(a, a, Preprocess::MEDIAN_APERTURE);
        ensureFloatLike(b, a);
        ensureFloatLike(c, a);
        ComputeZCrossDerivs(a, Preprocess::SOBEL_APERTURE, Preprocess::DERIVATIVE_SCALE, b, c);
        smoothWithMask(d.m_bufferPool, a, b);
        return;
    }
    cv::Mat g = leftView ? d.m_leftPyramid[lv] : d.m_rightPyramid[lv];
    if (!hasPixels(g)) {
        StereoTimer timer;
        cv::Mat tall;
        // The resized guide lives in this local header only. It is not stored in the pyramid, so a
        // level without pixels is resized again on each call.
        g = cv::Mat();
        ImgResizing4(image, tall, g);
        timer.log("Image resizing");
    }
    ensureFloatLike(b, a);
    ensureFloatLike(c, a);
    ComputeZCrossDerivs(a, Preprocess::SOBEL_APERTURE, Preprocess::DERIVATIVE_SCALE, b, c);
    cv::GaussianBlur(b, b, cv::Size(Preprocess::BLUR_SIZE, Preprocess::BLUR_SIZE), Preprocess::BLUR_SIGMA,
                     Preprocess::BLUR_SIGMA, cv::BORDER_REFLECT_101);
    // Has to come before the guided filter, which is handed g and b as images of one size.
    if (g.size() != b.size()) {
        CV_Error(cv::Error::StsUnmatchedSizes,
                 "The reduced colour image must have the disparity map's size (a quarter of the colour input)");
    }
    ORVGuidedFilter guided(&d.m_bufferPool);
    guided.FullFilter(g, Preprocess::GUIDE_RADIUS, Preprocess::GUIDE_EPSILON, g, b, b, nullptr);
    if (gradientSubtractionEnable != 0.0f) {
        cv::Mat dy = cv::Mat::zeros(b.size(), CV_32FC1);
        cv::Mat dx = cv::Mat::zeros(b.size(), CV_32FC1);
        if (b.rows > 2) {
            // inner is a header onto dy without its first and last row. Size and type match, so
            // subtract writes into dy itself and the two border rows stay zero. With 10 above a
            // pixel and 14 below it, dy becomes (14 - 10) * 0.5 = 2.
            cv::Mat inner = dy.rowRange(1, b.rows - 1);
            cv::subtract(b.rowRange(2, b.rows), b.rowRange(0, b.rows - 2), inner);
            inner *= 0.5;
        }
        if (b.cols > 2) {
            cv::Mat inner = dx.colRange(1, b.cols - 1);
            cv::subtract(b.colRange(2, b.cols), b.colRange(0, b.cols - 2), inner);
            inner *= 0.5;
        }
        cv::Mat magnitude;
        cv::sqrt(dy.mul(dy) + dx.mul(dx), magnitude);
        // Lowering b by its own slope shrinks the area that counts as positive in the mask below.
        // With b = 4, dy = 3 and dx = 4 the magnitude is 5, so the pixel drops to -1 and leaves
        // the mask.
        b -= magnitude;
    }
    smoothWithMask(d.m_bufferPool, a, b);
}

// Works in place, replacing (column, row, disparity) by a position, so it must run once per mesh:
// a second call would read depths as disparities. With no vertices it returns before touching aux
// or the calibration.
void ORV_Mesh_Producer_Module::transformVerticesToXYZ(MeshPointArray& vertices, MeshPointArray& aux, int scale) const {
    if (vertices.empty()) {
        return;
    }
    const ORVCommonStereoData& d = data();
    const std::size_t camera = d.m_bRightPrimary ? CalibrationBlock::SET1_CAMERA : CalibrationBlock::SET0_CAMERA;
    const auto s = static_cast<float>(scale);
    // The vertices count pixels of the reduced map, so focal length and principal point are
    // divided by the same scale. The three are consecutive floats in the calibration block, and
    // the offsets are in bytes.
    const float f = d.calibrationFloat(camera) / s;
    const float cx = d.calibrationFloat(camera + sizeof(float)) / s;
    const float cy = d.calibrationFloat(camera + 2 * sizeof(float)) / s;
    const float fb = d.calibrationFloat(CalibrationBlock::BASELINE) * f;
    const float maxZ = meshMaxZ;
    // With f = 200 and a baseline of 60, fb is 12000: a disparity of 20 gives depth 600, and a
    // disparity of 0 is capped to maxZ. MIN_DISPARITY must stay the first argument of std::max,
    // since that is what makes a NaN disparity fall back to it.
    const auto depth = [&](float disparity) { return std::min(maxZ, fb / std::max(World::MIN_DISPARITY, disparity)); };
    const auto cm = [](float v) { return static_cast<float>(static_cast<double>(v) * World::TO_CENTIMETRES); };
    for (cv::Vec3f& v : vertices) {
        const float z = depth(v[2]);
        // Rows grow downwards, so y is negated to point up; z is negated so that the scene lies
        // along negative z. A vertex 50 columns right of cx at depth 600 with f = 200 gets x = 50
        // * 600 / 200 * 0.1 = 15 and z = -60.
        v = cv::Vec3f(cm((v[0] - cx) * z / f), cm(-((v[1] - cy) * z / f)), cm(-z));
    }
    // Depth comes from the disparity kept in aux, not from the vertex, whose disparity the loop
    // above has overwritten. The two can differ: a far wall vertex carries the disparity of the
    // opposite side of its tear.
    for (cv::Vec3f& x : aux) {
        x[2] = cm(-depth(x[0]));
    }
}

// The outputs are cleared before the inputs are read, so no output may be the same array as an
// input. Vertices, texture coordinates and auxiliary vectors are all joined in the order first
// mesh, second mesh, which keeps entry i of each on the same vertex.
void ORV_Mesh_Producer_Module::AddMeshes(const MeshPointArray& vertices1, const MeshTexCoordArray& texCoords1,
                                         const MeshPointArray& aux1, const MeshFaceArray& faces1,
                                         const MeshPointArray& vertices2, const MeshTexCoordArray& texCoords2,
                                         const MeshPointArray& aux2, const MeshFaceArray& faces2,
                                         MeshPointArray& vertices, MeshTexCoordArray& texCoords, MeshPointArray& aux,
                                         MeshFaceArray& faces) {
    vertices.clear();
    texCoords.clear();
    aux.clear();
    faces.clear();
    vertices.reserve(vertices1.size() + vertices2.size());
    texCoords.reserve(texCoords1.size() + texCoords2.size());
    aux.reserve(aux1.size() + aux2.size());
    faces.reserve(faces1.size() + faces2.size());
    vertices.insert(vertices.end(), vertices1.begin(), vertices1.end());
    vertices.insert(vertices.end(), vertices2.begin(), vertices2.end());
    texCoords.insert(texCoords.end(), texCoords1.begin(), texCoords1.end());
    texCoords.insert(texCoords.end(), texCoords2.begin(), texCoords2.end());
    aux.insert(aux.end(), aux1.begin(), aux1.end());
    aux.insert(aux.end(), aux2.begin(), aux2.end());
    faces.insert(faces.end(), faces1.begin(), faces1.end());
    // The second mesh's vertices now start after the first's, so its indices move up by that
    // count: after 100 vertices, face (0, 2, 1) becomes (100, 102, 101).
    const auto n = static_cast<int>(vertices1.size());
    for (const cv::Vec3i& f : faces2) {
        faces.emplace_back(f[0] + n, f[1] + n, f[2] + n);
    }
}

// Converts the member meshes in place and then exports them, so the meshes have to be computed
// afresh before each call; otherwise they would be scaled twice.
void ORV_Mesh_Producer_Module::PrepareOutputs() {
    ORVCommonStereoData& d = data();
    std::vector<std::pair<MeshPointArray*, MeshPointArray*>> meshes{{&frontVertices, &frontVertexAux},
                                                                    {&backVertices, &backVertexAux}};
    // The right meshes are converted in their members only; the exports below take the front and
    // back mesh.
    if (rightMeshEnable != 0.0f) {
        meshes.emplace_back(&rightFrontVertices, &rightFrontVertexAux);
        meshes.emplace_back(&rightBackVertices, &rightBackVertexAux);
    }
    for (const auto& [vertices, aux] : meshes) {
        if (worldCoordinatesEnable != 0.0f) {
            StereoTimer timer;
            transformVerticesToXYZ(*vertices, *aux, MeshProducer::DISPARITY_SCALE);
            timer.log("transform to world coords");
        } else {
            for (cv::Vec3f& v : *vertices) {
                v = cv::Vec3f(v[0] * World::UNSCALED_X, v[1] * World::UNSCALED_YZ, v[2] * World::UNSCALED_YZ);
            }
        }
    }
    // Front and back go to separate outputs, each with indices into its own vertices. The
    // auxiliary vectors are exported on the merged path only.
    if (separateOutputsEnable != 0.0f) {
        exportPoints(frontVertices, d.m_meshVertices);
        exportPoints(backVertices, d.m_backMeshVertices);
        exportTex(frontTexCoords, d.m_meshTexCoords);
        exportTex(backTexCoords, d.m_backMeshTexCoords);
        exportFaces(frontFaces, d.m_meshTriangles);
        exportFaces(backFaces, d.m_backMeshTriangles);
        d.m_meshBackTexture = backTexture;
        return;
    }
    MeshArrays merged;
    AddMeshes(frontVertices, frontTexCoords, frontVertexAux, frontFaces, backVertices, backTexCoords, backVertexAux,
              backFaces, merged.vertices, merged.texCoords, merged.aux, merged.faces);
    exportPoints(merged.vertices, d.m_meshVertices);
    exportTex(merged.texCoords, d.m_meshTexCoords);
    exportFaces(merged.faces, d.m_meshTriangles);
    // Flattened to three floats per vertex: vertex i occupies entries 3i to 3i + 2.
    d.m_meshAux.clear();
    for (const cv::Vec3f& x : merged.aux) {
        d.m_meshAux.insert(d.m_meshAux.end(), {x[0], x[1], x[2]});
    }
    STEREO_LOG(logDEBUG1) << "Created a mesh with " << static_cast<unsigned>(d.m_meshVertices.size()) << "vertices and "
                          << static_cast<unsigned>(d.m_meshTriangles.size()) << " faces";
}

// Finds the rotation that shifts the picture by the target movement, taking the median disparity
// of a centred square as the pivot. An empty map leaves the previous outputs in place.
void ORV_Mesh_Producer_Module::ComputeRotParameters(const cv::Mat& a) {
    ORVCommonStereoData& d = data();
    const int h = a.rows, w = a.cols;
    if (w < 1 || h < 1) {
        return;
    }
    double extremes[4] = {};
    if (w > 2 && h > 2) {
        // Differences between the left and right neighbours of each inner pixel; the next line
        // does the same for the upper and lower ones. Maps under three pixels on a side have no
        // inner pixels, and their extremes stay 0.
        const cv::Mat horizontal = a(cv::Rect(0, 1, w - 2, h - 2)) - a(cv::Rect(2, 1, w - 2, h - 2));
        const cv::Mat vertical = a(cv::Rect(1, 0, w - 2, h - 2)) - a(cv::Rect(1, 2, w - 2, h - 2));
        cv::minMaxIdx(horizontal, &extremes[0], &extremes[1]);
        cv::minMaxIdx(vertical, &extremes[2], &extremes[3]);
    }
    const bool set1 = d.m_bRightPrimary;
    const float width = d.calibrationFloat(set1 ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH);
    const float f = d.calibrationFloat(set1 ? CalibrationBlock::SET1_CAMERA : CalibrationBlock::SET0_CAMERA);
    const float baseline = d.calibrationFloat(CalibrationBlock::BASELINE);
    const float scale = width / static_cast<float>(w);

    // The side is bounded by the width only: a square taller than the map is
    // refused by the region check (cv::Exception), leaving the previous
    // rotation outputs. Bounded before the conversion, which a fraction far
    // outside 0..1 would overflow.
    const float wanted = static_cast<float>(w) * focusRegionFractionX;
    // NaN and fractions of 1 or more take the full width. With w = 320, a fraction of 0.5 gives
    // 160, and 0.001 gives 0.32, raised to 1.
    const int side = !(wanted < static_cast<float>(w)) ? w : wanted < 1.0f ? 1 : static_cast<int>(wanted);
    const cv::Mat region = cv::abs(a(cv::Rect((w - side) / 2, (h - side) / 2, side, side)));

    const float movement = meshTargetPixMovement / scale;
    float g = 1.0f;
    // Minimum and maximum of both directions are compared by magnitude, so g is the largest step
    // of either sign. Starting at 1 keeps a flat map from dividing by zero.
    for (double e : extremes) {
        g = std::max(g, static_cast<float>(std::fabs(e)));
    }
    std::array<long long, Rotation::BINS> counts{};
    for (int y = 0; y < region.rows; ++y) {
        const float* row = region.ptr<float>(y);
        for (int x = 0; x < region.cols; ++x) {
            // Rounded to whole disparities; values outside 0 to 255 are counted in the end bins.
            const long bin = std::clamp(std::lrintf(row[x]), 0L, static_cast<long>(Rotation::BINS - 1));
            ++counts[static_cast<std::size_t>(bin)];
        }
    }
    const long long half = static_cast<long long>(region.total()) / 2;
    long long cumulative = 0;
    int median = 0;
    for (int bin = 0; bin < Rotation::BINS; ++bin) {
        cumulative += counts[static_cast<std::size_t>(bin)];
        if (cumulative >= half) {
            median = bin;
            break;
        }
    }
    const float fs = f / scale;
    const float pg = movement / g;
    // The focal length is brought to map pixels first, as the disparities are. With fs = 200,
    // baseline 60 and median 20 the pivot lies at 600.
    const float zp = fs * baseline / std::max(Rotation::MIN_MEDIAN, static_cast<float>(median));
    // With a movement of 2 map pixels and g = 10, pg is 0.2 and the angle atan(0.2 * 60 / 600) =
    // 0.02 radians, about 1.15 degrees. A steeper map, with a larger g, is turned less.
    const float angle = std::atan(pg * baseline / zp);
    d.m_meshRotationVector = cv::Point2f(angle, angle);
    // Despite its name this holds the pivot distance, at a tenth of the calibration's length unit;
    // the angle itself is in m_meshRotationVector.
    d.m_meshRotationAngle = zp * 0.1f;
    STEREO_LOG(logDEBUG1) << "Using focus size factor X=" << focusRegionFractionX;
    STEREO_LOG(logDEBUG1) << "Using focus size factor Y=" << focusRegionFractionY;
    STEREO_LOG(logDEBUG1) << "Rotation pivot=" << d.m_meshRotationAngle << "CM\n";
    STEREO_LOG(logDEBUG1) << "Rotation ang=" << angle * Rotation::TO_DEGREES << "deg\n";
}

}  // namespace ORV_STEREO
