// The quad-tree triangulation of a 320 x 240 disparity map (a disc before a
// slanted plane) against a regular grid of two triangles per pixel of the
// same map, run alternately. Counters: the faces each makes.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

// Draws a disparity map with a flat part, a slope and a sharp round edge, then times two ways of
// turning it into triangles. The derivative maps that the quad tree needs are computed once before
// the rounds, so their cost is not in its time. The meshes are kept between rounds and emptied
// before each refill, so the face counters describe one round and not a sum.
constexpr int COLS = 320;
constexpr int ROWS = 240;

cv::Mat discBeforePlane() {
    cv::Mat d(ROWS, COLS, CV_32F);
    for (int y = 0; y < ROWS; ++y) {
        // The slope runs from 6.0 at row 0 to 8.39 at row 239. Flattening the upper half
        // afterwards leaves a step from 6.0 to 7.2 at row 120, and the disc is drawn last so that
        // it covers both halves.
        d.row(y).setTo(6.0f + 0.01f * static_cast<float>(y));
    }
    d(cv::Rect(0, 0, COLS, ROWS / 2)).setTo(6.0f);  // a flat upper half
    cv::circle(d, cv::Point(COLS / 2, ROWS / 2), ROWS / 4, cv::Scalar(30.0f), cv::FILLED);
    return d;
}

// Every pixel quad as two triangles: the plain mesh the quad tree replaces.
void regularGrid(const cv::Mat& d, ORV_STEREO::ORVMesh& mesh) {
    mesh.clear();
    // The map needs at least two rows and two columns, or these divide by zero. The second texture
    // coordinate is flipped: row 0 gets 1 and the last row gets 0.
    const float su = 1.0f / static_cast<float>(d.cols - 1), sv = 1.0f / static_cast<float>(d.rows - 1);
    for (int y = 0; y < d.rows; ++y) {
        const float* row = d.ptr<float>(y);
        for (int x = 0; x < d.cols; ++x) {
            mesh.vertices.emplace_back(static_cast<float>(x), static_cast<float>(y), row[x]);
            mesh.aux.emplace_back(row[x], 0.0f, 0.0f);
            mesh.texCoords.emplace_back(static_cast<float>(x) * su, 1.0f - static_cast<float>(y) * sv);
        }
    }
    for (int y = 0; y + 1 < d.rows; ++y) {
        for (int x = 0; x + 1 < d.cols; ++x) {
            // Vertices were added row by row, so pixel (x, y) has index y * cols + x. With 320
            // columns the first quad gives faces (0, 321, 1) and (0, 320, 321), which share the
            // diagonal from 0 to 321.
            const int n = y * d.cols + x;
            mesh.faces.emplace_back(n, n + d.cols + 1, n + 1);
            mesh.faces.emplace_back(n, n + d.cols, n + d.cols + 1);
        }
    }
}

void BM_ComputeMesh(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logINFO;
    const cv::Mat d = discBeforePlane();
    cv::Mat e(d.size(), CV_32F), gradient(d.size(), CV_32F);
    ORV_STEREO::ORV_Mesh_Producer_Module::ComputeZCrossDerivs(d, 3, 2.0f, e, gradient);
    ORV_STEREO::ORV_Mesh_Producer_Module module("ORV_Mesh_Producer", false);
    ORV_STEREO::ORVMesh front, back, grid;
    const cv::Mat none;
    BenchSupport::runPaired(
        state,
        [&] {
            front.clear();
            back.clear();
            return BenchSupport::secondsOf([&] {
                module.ComputeMesh(d, e, gradient, none, none, none, front.vertices, front.aux, front.texCoords,
                                   front.faces, back.vertices, back.aux, back.texCoords, back.faces, false);
            });
        },
        [&] { return BenchSupport::secondsOf([&] { regularGrid(d, grid); }); });
    state.counters["quad_tree_faces"] = static_cast<double>(front.faces.size() + back.faces.size());
    // For 320 x 240 pixels this is 319 * 239 * 2 = 152,482.
    state.counters["grid_faces"] = static_cast<double>(grid.faces.size());
}
BENCHMARK(BM_ComputeMesh)->UseManualTime()->Iterations(20);

}  // namespace
